// dosfx against inputs that are not what they seem: FIFOs and other files
// that are no regular files, inputs far larger than their format can be,
// files that change while they are read, .lzh members that liblhasa reads
// otherwise than the installer would, names that hold control bytes,
// partial files left by a process that was killed, and the odd corners of
// parsing (a cut gzip stream, a NUL in an INI value, leading zeros).
// Every run has a time limit, so that one that would wait on a FIFO fails
// instead of hanging the suite, and runs that must not hold an input whole
// run under a limit of address space far below the input's size.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/lzh_writer.h"
#include "support/peer_tools.h"
#include "support/shell.h"
#include "support/windows_run.h"
#include "testkit/installer_image.h"
#include "testkit/lh5_stream_writer.h"

using namespace support;
using namespace testkit;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The control bytes in text other than the line ends.
bool has_control_bytes(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\n') || u == 0x7F;
    });
}

class HostileInputs : public ::testing::Test {
  protected:
    TempDir dir;

    ToolRun dosfx(const std::string& arguments, const std::string& prefix = "") const {
        return run_in(dir.path(), "(" + prefix + " timeout 20 " + quoted(DOSFX_TOOL) + " " + arguments + ")");
    }
    void write(const std::string& name, const std::string& text) const {
        write_host_file(dir.file(name), bytes_of(text));
    }
    void installer(const std::string& name, const std::vector<ImageEntry>& entries) const {
        InstallerImage image;
        image.entries = entries;
        write_host_file(dir.file(name), image.bytes());
    }
    // The names in dir, sorted, the runs' logs left out.
    std::vector<std::string> names(const std::string& below = ".") const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir.file(below))) {
            const std::string name = e.path().filename().string();
            if (name != ".out" && name != ".err") found.push_back(name);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    // A file's modification time put back by some seconds.
    void age(const std::string& path, int seconds) const {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const timespec times[2] = {{st.st_mtime - seconds, 0}, {st.st_mtime - seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
};

// Each command is refused with one line at once, whichever of its inputs
// is the FIFO; none waits for a writer, and nothing is written.
TEST_F(HostileInputs, AFifoIsRefusedWithoutWaiting) {
    SKIP_ON_WINDOWS("FIFOs are a POSIX file kind");
    ASSERT_EQ(::mkfifo(dir.file("FIFO").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.file("FIFO.ANS").c_str(), 0644), 0);
    write("A.TXT", "a");
    installer("SETUP.EXE", {entry_for("A.TXT", bytes_of("a"))});
    struct Case {
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {"list FIFO", 2},
        {"test FIFO", 2},
        {"extract FIFO -d OUT", 2},
        {"export FIFO -o OUT.LZH", 2},
        {"run FIFO", 2},
        {"preview FIFO -o OUT.PNG", 2},
        {"preview SETUP.EXE -o OUT.PNG --font FIFO", 1},
        {"build -o OUT.EXE --import FIFO", 2},
        {"build -o OUT.EXE --stub FIFO A.TXT", 1},
        {"build -o OUT.EXE --intro FIFO.ANS A.TXT", 1},
        {"build -o OUT.EXE --config FIFO", 1},
        {"build -o OUT.EXE FIFO", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = dosfx(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(contains(run.err, "not a regular file")) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(names(), (std::vector<std::string>{"A.TXT", "FIFO", "FIFO.ANS", "SETUP.EXE"}));
    }
}

// Inputs of 3 GB (sparse files): a program image, an introduction, an INI
// file and a font are refused by their size before a byte is read, and an
// installer is searched through a window.  The runs have 512 MB of address
// space, a sixth of the file.
TEST_F(HostileInputs, InputsFarLargerThanTheirFormatAreNotHeld) {
    SKIP_ON_WINDOWS("ulimit -v is a POSIX resource limit, in which wine cannot start");
    for (const char* name : {"BIG.BIN", "BIG.ANS", "BIG.INI", "BIG.PSF", "BIG.EXE"}) {
        write_host_file(dir.file(name), {});
        fs::resize_file(dir.file(name), 3ull << 30);
    }
    write("A.TXT", "a");
    installer("SETUP.EXE", {entry_for("A.TXT", bytes_of("a"))});
    struct Case {
        std::string arguments;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"build -o OUT.EXE --stub BIG.BIN A.TXT", 1, "BIG.BIN: 3,221,225,472 bytes; the archive signature behind it"},
        {"build -o OUT.EXE --intro BIG.ANS A.TXT", 1, "3,221,225,472 bytes, far more than an 80 x 25 screen can show"},
        {"build -o OUT.EXE --intro BIG.BIN A.TXT", 1, "3,221,225,472 bytes; a screen dump (.BIN) is exactly 4,000"},
        {"build -o OUT.EXE --config BIG.INI", 1, "3,221,225,472 bytes; an INI file of dosfx build has at most 1 MiB"},
        {"preview SETUP.EXE -o OUT.PNG --font BIG.PSF", 1, "3,221,225,472 bytes, far too large for a console font"},
        {"preview BIG.EXE -o OUT.PNG", 2, "BIG.EXE: no configuration record"},
        {"run BIG.EXE", 2, "BIG.EXE: no configuration record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = dosfx(c.arguments, "ulimit -v 524288;");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(contains(run.err, c.says)) << run.err;
        EXPECT_FALSE(fs::exists(dir.file("OUT.EXE")) || fs::exists(dir.file("OUT.PNG")));
    }
}

// A file that shrinks while the build reads it: the build stops with one
// line, and no installer is left, the partial one neither.
TEST_F(HostileInputs, AFileThatChangesWhileItIsReadIsRefused) {
    write_host_file(dir.file("big.bin"), random_bytes(96 << 20, 4));
    const std::string out = dir.file("OUT.EXE"), in = dir.file("big.bin");
    const char* argv[] = {DOSFX_TOOL, "build", "--fast", "-q", "-o", out.c_str(), in.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, dir.file(".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, DOSFX_TOOL, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    bool seen = false;
    for (int i = 0; i < 200000 && !seen; ++i) {
        for (const std::string& name : names())
            if (name.rfind("OUT.EXE.dosfx-partial-", 0) == 0) seen = true;
        if (!seen) usleep(100);
    }
    EXPECT_TRUE(seen);
    fs::resize_file(in, 1000);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string err = text_of(dir.file(".err"));
    EXPECT_TRUE(contains(err, "big.bin: changed while it was being read")) << err;
    EXPECT_EQ(names(), (std::vector<std::string>{"big.bin"}));
}

// A stream that liblhasa decodes but that breaks the format's rules: its
// code-length code counts 20 symbols, one more than the format has, and
// gives the twentieth the shortest code.  lhasa takes the member; the
// installer's decoder drops the twentieth length and reads the literal
// code otherwise, so the member is refused by name before anything is
// written.
TEST_F(HostileInputs, ImportRefusesAStreamTheInstallerWouldReadOtherwise) {
    const Bytes data = text_bytes(2000, 6);
    BitWriter out;
    BlockHeader header;
    header.symbol_count = static_cast<uint16_t>(data.size());
    std::vector<uint8_t> code_lengths(20, 0);
    code_lengths[0] = 2;   // one zero length
    code_lengths[10] = 2;  // length 8
    code_lengths[19] = 1;  // beyond the format's 19 symbols
    header.code_length = Code::from_lengths(code_lengths);
    header.literal = Code::from_lengths(std::vector<uint8_t>(256, 8));  // literals only
    header.offset = Code::single_symbol(0);
    write_block_header(out, header);
    for (uint8_t byte : data) put_literal(out, header, byte);
    LzhEntry member;
    member.name = "rules.txt";
    member.packed = out.bytes();
    member.original_size = static_cast<uint32_t>(data.size());
    member.crc16 = crc16_arc(data);
    write_host_file(dir.file("odd.lzh"), write_lzh({member}));
    if (have_program("lhasa")) {
        EXPECT_EQ(shell("lhasa tq " + quoted(dir.file("odd.lzh"))), 0);
    } else if (under_ci()) {
        ADD_FAILURE() << "lhasa is not installed (CI=true needs every peer)";
    }

    const ToolRun run = dosfx("build -o OUT.EXE --import odd.lzh");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "odd.lzh: member 1 \"rules.txt\": its -lh5- stream breaks the format's rules"))
        << run.err;
    EXPECT_EQ(names(), (std::vector<std::string>{"odd.lzh"}));
}

// Partial files in the extraction directory: one that a killed extraction
// left is removed and named, one that a running process holds is kept, and
// one named as earlier versions named theirs is named and kept.
TEST_F(HostileInputs, ExtractRemovesPartialFilesThatNoProcessHolds) {
    SKIP_ON_WINDOWS(
        "the holding process takes a POSIX lock (flock), which Windows does not see; "
        "WindowsTool.ExtractRemovesPartialFilesThatNoProgramHolds covers it");
    installer("SETUP.EXE", {entry_for("A.TXT", bytes_of("a"))});
    fs::create_directory(dir.file("out"));
    const std::string left = dir.file("out/B.TXT.dosfx-partial-Ab12Cd");
    const std::string held = dir.file("out/C.TXT.dosfx-partial-Xy34Zw");
    const std::string earlier = dir.file("out/.dosfx-Qw12Er");
    for (const std::string& path : {left, held, earlier}) {
        write_host_file(path, random_bytes(100, 1));
        age(path, 60);
    }
    const int holder = ::open(held.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const ToolRun run = dosfx("extract SETUP.EXE -d out -q");
    ::close(holder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "removed out/B.TXT.dosfx-partial-Ab12Cd, a partial file that an extraction left"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "out/.dosfx-Qw12Er: probably a partial file")) << run.err;
    EXPECT_FALSE(contains(run.err, "C.TXT")) << run.err;
    EXPECT_EQ(names("out"), (std::vector<std::string>{".dosfx-Qw12Er", "A.TXT", "C.TXT.dosfx-partial-Xy34Zw"}));
}

// SIGKILL during an extraction leaves its partial file, which the next
// extraction into the directory removes.  Where something was at the name
// the partial file has a name of its own that shows what it is; where
// nothing was it is written at its name, write-only for its owner until it
// is whole, and the next extraction knows it by that.
TEST_F(HostileInputs, APartialFileThatSigkillLeftIsSeenAndRemovedLater) {
    const Bytes big = random_bytes(48 << 20, 2);
    installer("SETUP.EXE", {entry_for("BIG.BIN", big, Bytes(encode_greedy(big, {.find_matches = false})))});
    struct Case {
        const char* what;
        bool something_there;
        const char* next_options;
    };
    for (const Case& c : {Case{"nothing at the name", false, ""}, Case{"a file at the name", true, " --overwrite"}}) {
        SCOPED_TRACE(c.what);
        // A file written in place is marked by its POSIX mode; the Windows
        // backend writes every file under a partial name.
        if (tool_on_windows && !c.something_there) continue;
        fs::remove_all(dir.file("out"));
        fs::create_directory(dir.file("out"));
        if (c.something_there) write_host_file(dir.file("out/BIG.BIN"), bytes_of("old"));
        const std::string installer_path = dir.file("SETUP.EXE"), out = dir.file("out");
        const char* argv[] = {DOSFX_TOOL, "extract", installer_path.c_str(), "-d", out.c_str(), "-q", "--overwrite",
                              nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, DOSFX_TOOL, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // The partial file, once something has been written to it.
        std::string partial;
        for (int i = 0; i < 200000 && partial.empty(); ++i) {
            for (const std::string& name : names("out")) {
                std::error_code ec;
                const bool started = fs::file_size(dir.file("out/" + name), ec) > 0 && !ec;
                if (c.something_there ? name.rfind("BIG.BIN.dosfx-partial-", 0) == 0 : name == "BIG.BIN" && started)
                    partial = name;
            }
            if (partial.empty()) usleep(100);
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_FALSE(partial.empty()) << "no partial file was seen";
        const std::string partial_path = dir.file("out/" + partial);
        if (c.something_there) {
            ASSERT_EQ(names("out"), (std::vector<std::string>{"BIG.BIN", partial}));
        } else {
            ASSERT_EQ(names("out"), (std::vector<std::string>{"BIG.BIN"}));
            EXPECT_LT(fs::file_size(partial_path), big.size());
            EXPECT_EQ(fs::status(partial_path).permissions(), fs::perms::owner_write);
        }
        age(partial_path, 10);

        const ToolRun run = dosfx(std::string("extract SETUP.EXE -d out -q") + c.next_options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(contains(run.err, "removed out/" + partial + ", a partial file")) << run.err;
        EXPECT_EQ(names("out"), (std::vector<std::string>{"BIG.BIN"}));
        EXPECT_EQ(read_host_file(dir.file("out/BIG.BIN")), big);
    }
}

// ESC and other control bytes in names never reach the terminal: entry
// names of an installer (list, test, extract, export), member names of an
// .lzh, names that --rename makes up from.
TEST_F(HostileInputs, NamesNeverReachTheTerminalRaw) {
    const std::string evil = "\x1b]0;owned\x07.TXT";
    installer("SETUP.EXE", {entry_for(std::string("\x1b"
                                                  "c.TXT"),
                                      bytes_of("a")),
                            entry_for("B.TXT", bytes_of("b"))});
    LzhEntry member;
    member.name = evil;
    member.method = "-lh0-";
    member.packed = bytes_of("x");
    member.original_size = 1;
    member.crc16 = crc16_arc(member.packed);
    write_host_file(dir.file("evil.lzh"), write_lzh({member}));
    write(evil, "renamed");
    for (const std::string& arguments :
         {std::string("list SETUP.EXE"), std::string("test SETUP.EXE"), std::string("extract SETUP.EXE -d out"),
          std::string("export SETUP.EXE -o OUT.LZH"), std::string("build -o OUT.EXE --import evil.lzh"),
          std::string("build -o OUT.EXE --rename " + quoted(evil)), std::string("build -o OUT2.EXE " + quoted(evil))}) {
        SCOPED_TRACE(arguments);
        const ToolRun run = dosfx(arguments);
        EXPECT_FALSE(has_control_bytes(run.out)) << run.out;
        EXPECT_FALSE(has_control_bytes(run.err)) << run.err;
        EXPECT_TRUE(contains(run.out + run.err, "\\x1B")) << run.out << run.err;
    }
}

// The odd corners of parsing: each input is taken as what it is.
TEST_F(HostileInputs, ParsingTakesEachInputAsWhatItIs) {
    write("A.TXT", "a");
    installer("SETUP.EXE", {entry_for("A.TXT", bytes_of("a"))});
    {
        SCOPED_TRACE("a NUL inside an INI value");
        write_host_file(dir.file("nul.ini"), bytes_of(std::string("title = AB\0CD\n[files]\nfile = A.TXT\n", 35)));
        const ToolRun run = dosfx("build -o OUT.EXE --config nul.ini");
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.err, "nul.ini, line 1: holds a NUL byte")) << run.err;
        EXPECT_FALSE(fs::exists(dir.file("OUT.EXE")));
    }
    {
        SCOPED_TRACE("leading zeros of --required");
        const ToolRun run = dosfx("build -q -o OUT.EXE --required 0000000000000000001 A.TXT");
        EXPECT_EQ(run.status, 0) << run.err;
        fs::remove(dir.file("OUT.EXE"));
        EXPECT_EQ(dosfx("build -q -o OUT.EXE --required 00000000000000000002147483648 A.TXT").status, 1);
    }
    {
        SCOPED_TRACE("a gzip stream cut short");
        const std::string font = "/usr/share/consolefonts/Lat15-VGA16.psf.gz";
        if (fs::exists(font)) {
            Bytes gz = read_host_file(font);
            gz.resize(gz.size() * 2 / 3);
            write_host_file(dir.file("cut.psf.gz"), gz);
            const ToolRun run = dosfx("preview SETUP.EXE -o OUT.PNG --font cut.psf.gz");
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(contains(run.err, "cut.psf.gz: its gzip stream is cut short")) << run.err;
            EXPECT_FALSE(fs::exists(dir.file("OUT.PNG")));
        }
    }
    {
        SCOPED_TRACE("an entry name beyond ASCII in an export");
        installer("HIGH.EXE", {entry_for("CAF\x82.TXT", bytes_of("cafe"))});
        const ToolRun run = dosfx("export HIGH.EXE -o OUT.LZH");
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.err, "entry 1 \"CAF\\x82.TXT\": its name holds letters beyond ASCII")) << run.err;
        EXPECT_FALSE(fs::exists(dir.file("OUT.LZH")));
    }
    {
        SCOPED_TRACE("an extraction directory that cannot be made");
        const ToolRun run = dosfx("extract SETUP.EXE -d /sys/dosfx-test-out");
        EXPECT_EQ(run.status, 5);
        EXPECT_TRUE(contains(run.err, "/sys/dosfx-test-out: cannot be created (")) << run.err;
    }
}

}  // namespace
