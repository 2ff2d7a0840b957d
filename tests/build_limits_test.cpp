// dosfx build on inputs too large to hold in memory: a file of 2 GiB
// builds, one beyond what a record holds is refused before it is read,
// and running out of memory is one line, not an abort.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/shell.h"
#include "support/windows_run.h"
#include "testkit/installer_image.h"

namespace fs = std::filesystem;

namespace {

using support::quoted;

struct ToolResult {
    int status = -1;  // the exit status; -1 when killed by a signal
    std::string err;
};

// Runs dosfx in dir after the shell command `before` (such as a ulimit).
ToolResult dosfx(const testkit::TempDir& dir, const std::string& before, const std::string& args) {
    const std::string command = "cd " + quoted(dir.path()) + " && " + before + " " + quoted(DOSFX_TOOL) + " " + args +
                                " >/dev/null 2>.err </dev/null";
    return {support::shell("sh -c " + quoted(command)), support::text_of(dir.file(".err"))};
}

// The largest resident set of the processes that `dosfx args` runs as, in
// KiB (-1 when it does not exit with 0): measured in a child of its own,
// so that no earlier process of the test counts.
long peak_kib_of(const testkit::TempDir& dir, const std::string& args) {
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string command =
            "cd " + quoted(dir.path()) + " && " + quoted(DOSFX_TOOL) + " " + args + " >/dev/null 2>.err </dev/null";
        const int status = std::system(("sh -c " + quoted(command)).c_str());
        struct rusage usage {};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        std::ofstream(dir.file(".peak")) << usage.ru_maxrss;
        std::_Exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    long peak = -1;
    std::ifstream(dir.file(".peak")) >> peak;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

void sparse_file(const std::string& path, uint64_t size) {
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
}

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool only_err_file(const testkit::TempDir& dir) {
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename() != ".err" && e.path().filename() != "IN.DAT") return false;
    return true;
}

TEST(BuildLimits, AFileOf2GiBBuildsAndTests) {
    testkit::TempDir dir;
    sparse_file(dir.file("IN.DAT"), uint64_t(1) << 31);
    const ToolResult built = dosfx(dir, "", "build -q --fast -o OUT.EXE IN.DAT");
    ASSERT_EQ(built.status, 0) << built.err;
    // No warning either: the installer's panel shows files of any size rightly.
    EXPECT_EQ(built.err, "");
    const ToolResult tested = dosfx(dir, "", "test OUT.EXE");
    EXPECT_EQ(tested.status, 0) << tested.err;
}

// An --import member of 256 MiB builds in a fraction of that: the members
// are read a piece at a time, never held.  One is stored (-lh0-, decoded
// and packed again), one an -lh5- stream (copied as it stands).
TEST(BuildLimits, ImportedMembersAreNeverHeldWhole) {
    testkit::TempDir dir;
    constexpr uint32_t size = uint32_t(1) << 28;
    {
        // A level-0 header for 256 MiB of zeros (whose CRC-16 is 0), the
        // data sparse, and the 0 byte that ends the archive.
        const std::string name = "ZEROS.DAT";
        std::string body = "-lh0-";
        for (int i = 0; i < 8; ++i) body += static_cast<char>(size >> (8 * (i % 4)));
        body += std::string("\0\0\x21\x28\x20\0", 6) + static_cast<char>(name.size()) + name + std::string(2, '\0');
        uint8_t sum = 0;
        for (char c : body) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
        const std::string header = std::string(1, static_cast<char>(body.size())) + static_cast<char>(sum) + body;
        std::ofstream(dir.file("STORED.LZH"), std::ios::binary) << header;
        fs::resize_file(dir.file("STORED.LZH"), header.size() + size + 1);
    }
    sparse_file(dir.file("IN.DAT"), size);
    ASSERT_EQ(dosfx(dir, "", "build -q --fast -o LH5.EXE IN.DAT").status, 0);
    ASSERT_EQ(dosfx(dir, "", "export LH5.EXE -o LH5.LZH").status, 0);
    for (const char* archive : {"STORED.LZH", "LH5.LZH"}) {
        SCOPED_TRACE(archive);
        const long peak = peak_kib_of(dir, std::string("build -q --fast --force -o OUT.EXE --import ") + archive);
        ASSERT_GT(peak, 0);
        EXPECT_LT(peak, 160 * 1024);
        const ToolResult tested = dosfx(dir, "", "test OUT.EXE");
        EXPECT_EQ(tested.status, 0) << tested.err;
    }
}

TEST(BuildLimits, AFileBeyondWhatARecordHoldsIsRefusedWithOneLine) {
    testkit::TempDir dir;
    sparse_file(dir.file("IN.DAT"), 4294967292ull);
    const ToolResult run = dosfx(dir, "", "build -q -o OUT.EXE IN.DAT");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("IN.DAT"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("4,294,967,291"), std::string::npos) << run.err;
    EXPECT_TRUE(only_err_file(dir));
}

TEST(BuildLimits, RunningOutOfMemoryIsOneLineAndLeavesNoFile) {
    SKIP_ON_WINDOWS("ulimit -v is a POSIX resource limit");
    testkit::TempDir dir;
    testkit::write_host_file(dir.file("IN.DAT"), testkit::random_bytes(3 << 20, 5));
    // An address space too small for the packing's buffers and threads.
    const ToolResult run = dosfx(dir, "ulimit -v 40000 &&", "build -q -o OUT.EXE IN.DAT");
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_EQ(lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
    EXPECT_TRUE(only_err_file(dir));
}

}  // namespace
