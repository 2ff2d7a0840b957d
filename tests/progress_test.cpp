// The progress bars of dosfx build and extract: drawn on a terminal only
// (here the pseudo-terminal of script(1)), never with -q or into a pipe,
// and build's moves within a file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/peer_tools.h"
#include "support/shell.h"
#include "support/windows_run.h"
#include "testkit/installer_image.h"

namespace {

using support::text_of;

class Progress : public ::testing::Test {
  protected:
    testkit::TempDir dir;

    // What dosfx writes to a terminal, standard error included.
    std::string on_terminal(const std::string& arguments) const {
        const std::string command = "cd '" + dir.path() + "' && script -qec \"'" + std::string(DOSFX_TOOL) + "' " +
                                    arguments + "\" /dev/null >terminal.log 2>&1 </dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << text_of(dir.file("terminal.log"));
        return text_of(dir.file("terminal.log"));
    }
    std::string into_pipe(const std::string& arguments) const {
        const std::string command = "cd '" + dir.path() + "' && '" + std::string(DOSFX_TOOL) + "' " + arguments +
                                    " 2>&1 </dev/null | cat >pipe.log";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return text_of(dir.file("pipe.log"));
    }
};

TEST_F(Progress, BuildMovesWithinAFileOnATerminalOnly) {
    SKIP_ON_WINDOWS("needs a POSIX terminal (script)");
    if (!support::have_program("script")) SKIP_WITHOUT_PEER("script is not installed");
    std::vector<uint8_t> data;
    uint32_t seed = 1;
    for (int i = 0; i < 400000; ++i) {
        seed = seed * 1103515245 + 12345;
        data.push_back(static_cast<uint8_t>('a' + (seed >> 16) % 8));
    }
    testkit::write_host_file(dir.file("ONE.TXT"), data);

    const std::string shown = on_terminal("build -o ONE.EXE ONE.TXT");
    EXPECT_NE(shown.find("packing ["), std::string::npos) << shown;
    // Several states between none and all of the one file's bytes, and a
    // ratio that is the file's.
    int between = 0;
    for (std::size_t at = shown.find("packing ["); at != std::string::npos; at = shown.find("packing [", at + 1)) {
        const std::size_t of = shown.find(" of 400,000", at);
        const std::string count = shown.substr(shown.rfind(' ', of - 1) + 1, of - shown.rfind(' ', of - 1) - 1);
        if (count != "0" && count != "400,000") ++between;
    }
    EXPECT_GE(between, 3) << shown;
    // The last state's ratio is the one the summary line gives.
    const std::size_t ratio_at = shown.find(" bytes out (");
    ASSERT_NE(ratio_at, std::string::npos) << shown;
    const std::string ratio = shown.substr(ratio_at + 12, shown.find(')', ratio_at) - ratio_at - 12);
    EXPECT_NE(shown.find("400,000 of 400,000 bytes, packed to " + ratio), std::string::npos) << shown;

    EXPECT_EQ(on_terminal("build -q --force -o ONE.EXE ONE.TXT").find("packing"), std::string::npos);
    EXPECT_EQ(into_pipe("build --force -o ONE.EXE ONE.TXT").find("packing"), std::string::npos);
    EXPECT_EQ(into_pipe("extract ONE.EXE -d out").find("extracting ["), std::string::npos);
    EXPECT_EQ(on_terminal("extract -q ONE.EXE -d out2"), "");
}

}  // namespace
