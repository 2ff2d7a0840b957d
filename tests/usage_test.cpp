// The command line's own errors: one line "dosfx: ...", a hint to --help,
// and the usage status, whatever CLI11 found wrong.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testkit/installer_image.h"

namespace {

// Runs the built tool through the shell and judges it from outside, by its exit status and the
// text it prints. Bad command lines come from a table of cases, and their error stream is captured
// in a temporary directory and read back line by line. The help and version requests need only
// succeed, and the text of the last one is then searched.
struct UsageCase {
    // Pasted unquoted into the shell command, so it splits at spaces; "" runs the tool with no
    // arguments.
    const char* arguments;
    const char* first_line;  // the start of the error line
    const char* hint;        // the command whose --help the hint names
};

TEST(Usage, ErrorsAreOneLineAndAHint) {
    const UsageCase cases[] = {
        {"frob", "dosfx: unknown command 'frob' (the commands are ", "dosfx --help"},
        {"", "dosfx: no command given", "dosfx --help"},
        {"--bogus", "dosfx: unknown option '--bogus'", "dosfx --help"},
        {"list", "dosfx: list: FILE is required", "dosfx list --help"},
        {"test a --frob", "dosfx: test: The following argument was not expected: --frob", "dosfx test --help"},
        {"build -o X.EXE --frob A", "dosfx: build: The following argument was not expected: --frob",
         "dosfx build --help"},
        {"extract --overwrite --skip-existing A.EXE", "dosfx: extract: --overwrite excludes --skip-existing",
         "dosfx extract --help"},
        {"export A.EXE", "dosfx: export: --output is required", "dosfx export --help"},
        {"build -o X.EXE --required abc A", "dosfx: build: --required: 'abc' is not a number of bytes or auto",
         "dosfx build --help"},
        {"build -o X.EXE --overwrite never A", "dosfx: build: --overwrite: 'never' is not ask or always",
         "dosfx build --help"},
    };
    testkit::TempDir dir;
    for (const UsageCase& c : cases) {
        // The cd puts out, err and any X.EXE into the temporary directory; each case truncates the
        // err of the one before.
        const std::string command =
            std::string("cd '") + dir.path() + "' && '" + DOSFX_TOOL + "' " + c.arguments + " >out 2>err </dev/null";
        const int status = std::system(command.c_str());
        std::ifstream err(dir.file("err"));
        std::string first, second, third;
        std::getline(err, first);
        std::getline(err, second);
        std::getline(err, third);
        SCOPED_TRACE(c.arguments);
        // std::system gives a wait status, not the exit code, so it has to be unpacked before
        // comparing with 64.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 64) << status;
        EXPECT_EQ(first.rfind(c.first_line, 0), 0u) << first;
        EXPECT_EQ(second, std::string("Try '") + c.hint + "' for more information.");
        // A blank third line would also leave third empty, but without reaching the end of the
        // file, hence both checks.
        EXPECT_TRUE(third.empty() && err.eof()) << third;
    }
}

TEST(Usage, HelpAndVersionSucceed) {
    testkit::TempDir dir;
    for (const char* arguments : {"--help", "--version", "build --help", "export --help"}) {
        const std::string command =
            std::string("'") + DOSFX_TOOL + "' " + arguments + " >'" + dir.file("out") + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << arguments;
    }
    // Each run truncated out, so it now holds only the text of "export --help".
    std::ifstream out(dir.file("out"));
    std::stringstream text;
    text << out.rdbuf();
    EXPECT_NE(text.str().find("-o,--output"), std::string::npos);
}

}  // namespace
