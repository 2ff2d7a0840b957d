// dosfx build on inputs too large to hold in memory: a file of 2 GiB
// builds, one beyond what a record holds is refused before it is read,
// and running out of memory is one line, not an abort.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/installer_image.h"

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct ToolResult {
    int status = -1;  // the exit status; -1 when killed by a signal
    std::string err;
};

// Runs dosfx in dir after the shell command `before` (such as a ulimit).
ToolResult dosfx(const support::TempDir& dir, const std::string& before, const std::string& args) {
    const std::string command = "cd " + quoted(dir.path()) + " && " + before + " " + quoted(DOSFX_TOOL) + " " + args +
                                " >/dev/null 2>.err </dev/null";
    const int status = std::system(("sh -c " + quoted(command)).c_str());
    ToolResult run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(dir.file(".err"));
    std::stringstream s;
    s << in.rdbuf();
    run.err = s.str();
    return run;
}

void sparse_file(const std::string& path, uint64_t size) {
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
}

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

bool only_err_file(const support::TempDir& dir) {
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename() != ".err" && e.path().filename() != "IN.DAT") return false;
    return true;
}

TEST(BuildLimits, AFileOf2GiBBuildsAndTests) {
    support::TempDir dir;
    sparse_file(dir.file("IN.DAT"), uint64_t(1) << 31);
    const ToolResult built = dosfx(dir, "", "build -q --fast -o OUT.EXE IN.DAT");
    ASSERT_EQ(built.status, 0) << built.err;
    const ToolResult tested = dosfx(dir, "", "test OUT.EXE");
    EXPECT_EQ(tested.status, 0) << tested.err;
}

TEST(BuildLimits, AFileBeyondWhatARecordHoldsIsRefusedWithOneLine) {
    support::TempDir dir;
    sparse_file(dir.file("IN.DAT"), 4294967292ull);
    const ToolResult run = dosfx(dir, "", "build -q -o OUT.EXE IN.DAT");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("IN.DAT"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("4,294,967,291"), std::string::npos) << run.err;
    EXPECT_TRUE(only_err_file(dir));
}

TEST(BuildLimits, RunningOutOfMemoryIsOneLineAndLeavesNoFile) {
    support::TempDir dir;
    support::write_host_file(dir.file("IN.DAT"), support::random_bytes(3 << 20, 5));
    // An address space too small for the packing's buffers and threads.
    const ToolResult run = dosfx(dir, "ulimit -v 40000 &&", "build -q -o OUT.EXE IN.DAT");
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_EQ(lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
    EXPECT_TRUE(only_err_file(dir));
}

}  // namespace
