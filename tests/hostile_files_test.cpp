// dosfx against what may already sit at the names it writes: hard links
// to files elsewhere, FIFOs and devices, the installer being read, outputs
// that are no regular files, a file size limit; and the host backend's
// case-blind lookup with its kept directory listings, and the read-only
// drive.  Every run of the tool has a time limit, so that one that would
// block on a FIFO fails instead of hanging the suite.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "support/shell.h"
#include "support/windows_run.h"
#include "testkit/installer_image.h"

using namespace support;
using namespace testkit;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The names in a directory, sorted, the test's own logs left out.
std::vector<std::string> names_of(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) {
        const std::string name = e.path().filename().string();
        if (name != ".out" && name != ".err") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Hostile : public ::testing::Test {
  protected:
    TempDir dir;

    // Runs dosfx in dir, in a shell that first runs prefix (a ulimit), for
    // at most 30 seconds.
    ToolRun dosfx(const std::string& arguments, const std::string& prefix = "") const {
        return run_in(dir.path(), "(" + prefix + " timeout 30 " + quoted(DOSFX_TOOL) + " " + arguments + ")");
    }

    // An installer of the given files, (name, content), as path below dir.
    void installer(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files,
                   bool damage_first = false) const {
        InstallerImage image;
        for (const auto& [name, content] : files) image.entries.push_back(entry_for(name, bytes_of(content)));
        if (damage_first) image.entries[0].crc16 ^= 0x5555;
        write_host_file(dir.file(path), image.bytes());
    }

    std::vector<std::string> names_in(const std::string& below) const { return names_of(dir.file(below)); }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- extract ------------------------------------------------------------------

TEST_F(Hostile, ExtractReplacesLinksInsteadOfWritingThroughThem) {
    // A hard link to a file outside DIR, a symbolic link to one inside.
    installer("SETUP.EXE", {{"A.TXT", "new contents"}, {"B.TXT", "new b"}});
    fs::create_directory(dir.file("out"));
    write_host_file(dir.file("elsewhere"), bytes_of("the user's own file"));
    ASSERT_EQ(::link(dir.file("elsewhere").c_str(), dir.file("out/A.TXT").c_str()), 0);
    write_host_file(dir.file("out/OTHER"), bytes_of("other"));
    ASSERT_EQ(::symlink("OTHER", dir.file("out/B.TXT").c_str()), 0);

    ToolRun run = dosfx("extract SETUP.EXE -d out");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "already exists")) << run.err;

    run = dosfx("extract SETUP.EXE -d out --overwrite");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(text_of(dir.file("elsewhere")), "the user's own file");
    EXPECT_EQ(text_of(dir.file("out/A.TXT")), "new contents");
    EXPECT_EQ(text_of(dir.file("out/OTHER")), "other");
    EXPECT_FALSE(fs::is_symlink(dir.file("out/B.TXT")));
    EXPECT_EQ(text_of(dir.file("out/B.TXT")), "new b");
    EXPECT_EQ(names_in("out"), (std::vector<std::string>{"A.TXT", "B.TXT", "OTHER"}));
}

TEST_F(Hostile, ExtractBesideItselfOverItsOwnNameReadsTheWholeInstaller) {
    SKIP_ON_WINDOWS(
        "Windows renames no file over one that is open; WindowsTool.AFileHeldOpenByAnotherProgramIsKept covers it");
    // The entry of the installer's own name comes first: cutting the file
    // being read would leave every later entry empty.
    installer("SETUP.EXE", {{"SETUP.EXE", "the program"}, {"B.TXT", std::string(30000, 'b')}, {"C.TXT", "c"}});
    const ToolRun run = dosfx("extract SETUP.EXE -d . --overwrite");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(text_of(dir.file("SETUP.EXE")), "the program");
    EXPECT_EQ(text_of(dir.file("B.TXT")), std::string(30000, 'b'));
    EXPECT_EQ(text_of(dir.file("C.TXT")), "c");
}

TEST_F(Hostile, ExtractNeverOpensAFifoOrDeviceAtAName) {
    SKIP_ON_WINDOWS("FIFOs and device nodes are POSIX file kinds");
    installer("SETUP.EXE", {{"A.TXT", "a"}, {"PIPE", "p"}, {"NULLDEV", "n"}});
    fs::create_directory(dir.file("out"));
    ASSERT_EQ(::mkfifo(dir.file("out/PIPE").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/null", dir.file("out/NULLDEV").c_str()), 0) << "a link to a device outside";
    for (const char* policy : {"", "--overwrite", "--skip-existing"}) {
        SCOPED_TRACE(policy);
        const ToolRun run = dosfx(std::string("extract SETUP.EXE -d out ") + policy);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(contains(run.err, "out/PIPE: a FIFO is in the way")) << run.err;
        EXPECT_TRUE(contains(run.err, "out/NULLDEV: a symbolic link that leads outside the directory is in the way"))
            << run.err;
        EXPECT_TRUE(contains(run.err, "nothing extracted")) << run.err;
        EXPECT_FALSE(fs::exists(dir.file("out/A.TXT")));
        EXPECT_TRUE(fs::is_fifo(dir.file("out/PIPE")));
        EXPECT_TRUE(fs::is_symlink(dir.file("out/NULLDEV")));
    }
}

TEST_F(Hostile, AFailedEntryLeavesNoFileAndKeepsWhatWasThere) {
    SKIP_ON_WINDOWS("ulimit -f is a POSIX resource limit");
    // A damaged entry, and one that the file size limit cuts short: neither
    // leaves a file (nor a temporary one), and an existing file stays.
    installer("SETUP.EXE", {{"BAD.TXT", "damaged"}, {"BIG.BIN", std::string(200000, 'x')}, {"OK.TXT", "fine"}}, true);
    fs::create_directory(dir.file("out"));
    write_host_file(dir.file("out/BAD.TXT"), bytes_of("kept"));
    const ToolRun run = dosfx("extract SETUP.EXE -d out --overwrite", "ulimit -f 100;");
    EXPECT_EQ(run.status, 5);  // a file that could not be written outranks a damaged one
    EXPECT_TRUE(contains(run.out, "BAD.TXT      damaged")) << run.out;
    EXPECT_TRUE(contains(run.err, "out/BIG.BIN: cannot be written completely (File too large)")) << run.err;
    EXPECT_EQ(text_of(dir.file("out/BAD.TXT")), "kept");
    EXPECT_EQ(text_of(dir.file("out/OK.TXT")), "fine");
    EXPECT_EQ(names_in("out"), (std::vector<std::string>{"BAD.TXT", "OK.TXT"}));
}

// --- outputs ------------------------------------------------------------------

TEST_F(Hostile, OutputsMustBeRegularFilesForcedOrNot) {
    SKIP_ON_WINDOWS("FIFOs, device nodes and /dev/full are POSIX file kinds");
    installer("SETUP.EXE", {{"A.TXT", "a"}});
    write_host_file(dir.file("a.txt"), bytes_of("a"));
    ASSERT_EQ(::mkfifo(dir.file("FIFO").c_str(), 0644), 0);
    fs::create_directory(dir.file("DIR"));
    // A device node of its own, as /dev/full is (root only): a tool that
    // replaced it would replace nothing of the machine's.
    const bool device = ::mknod(dir.file("FULL").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    struct Case {
        std::string out;
        std::string says;
    };
    std::vector<Case> cases = {
        {"FIFO", "FIFO: is a FIFO, not a regular file"},
        {"DIR", "DIR: is a directory"},
    };
    if (device) cases.push_back({"FULL", "FULL: is a device, not a regular file"});
    for (const Case& c : cases) {
        for (const std::string& command : {"build -o " + c.out + " a.txt", "preview SETUP.EXE -o " + c.out}) {
            for (const char* force : {"", " --force"}) {
                SCOPED_TRACE(command + force);
                const ToolRun run = dosfx(command + force);
                EXPECT_EQ(run.status, 1);
                EXPECT_TRUE(contains(run.err, c.says)) << run.err;
            }
        }
    }
    EXPECT_TRUE(fs::is_fifo(dir.file("FIFO")));
    if (device) EXPECT_TRUE(fs::is_character_file(dir.file("FULL")));
    std::vector<std::string> left = {"DIR", "FIFO", "SETUP.EXE", "a.txt"};
    if (device) left.insert(left.begin() + 2, "FULL");
    EXPECT_EQ(names_in("."), left);
}

TEST_F(Hostile, AFileSizeLimitLeavesNoTemporaryOutput) {
    SKIP_ON_WINDOWS("ulimit -f and SIGXFSZ are POSIX");
    write_host_file(dir.file("noise.bin"), random_bytes(300000, 9));
    ASSERT_EQ(dosfx("build -q --fast -o NOISE.EXE noise.bin").status, 0);
    installer("SETUP.EXE", {{"A.TXT", "a"}});
    struct Case {
        std::string command;
        std::string out;
        int status;
    };
    const Case cases[] = {{"build --fast -o OUT.EXE noise.bin", "OUT.EXE", 5},
                          {"preview SETUP.EXE -o OUT.PNG", "OUT.PNG", 5},
                          {"export NOISE.EXE -o OUT.LZH", "OUT.LZH", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun run = dosfx(c.command, "ulimit -f 8;");
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(contains(run.err, c.out + ": cannot be written (")) << run.err;
        EXPECT_EQ(names_in("."), (std::vector<std::string>{"NOISE.EXE", "SETUP.EXE", "noise.bin"}));
    }
}

TEST_F(Hostile, ASignalLeavesNoTemporaryOutput) {
    SKIP_ON_WINDOWS("POSIX signals");
    // The build or the export is stopped while its temporary file exists
    // (being written or checked), for each of a few signals.  The
    // temporary file is named for its output.
    write_host_file(dir.file("noise.bin"), random_bytes(8 << 20, 3));
    ASSERT_EQ(dosfx("build -q --fast -o NOISE.EXE noise.bin").status, 0);
    for (const bool exporting : {false, true})
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGUSR1}) {
            SCOPED_TRACE(std::string(exporting ? "export, " : "build, ") + std::to_string(signal_number));
            const std::string out = dir.file(exporting ? "OUT.LZH" : "OUT.EXE");
            const std::string partial = fs::path(out).filename().string() + ".dosfx-partial-";
            const std::string in = dir.file(exporting ? "NOISE.EXE" : "noise.bin");
            std::vector<const char*> argv = {DOSFX_TOOL, "build",     "--fast",   "-q",
                                             "-o",       out.c_str(), in.c_str(), nullptr};
            if (exporting) argv = {DOSFX_TOOL, "export", in.c_str(), "-o", out.c_str(), nullptr};
            posix_spawn_file_actions_t quiet;
            posix_spawn_file_actions_init(&quiet);
            posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);  // its warning about the size
            pid_t pid = 0;
            ASSERT_EQ(posix_spawn(&pid, DOSFX_TOOL, &quiet, nullptr, const_cast<char**>(argv.data()), environ), 0);
            posix_spawn_file_actions_destroy(&quiet);
            bool seen = false;
            for (int i = 0; i < 600000 && !seen; ++i) {
                for (const auto& e : fs::directory_iterator(dir.path()))
                    if (e.path().filename().string().rfind(partial, 0) == 0) seen = true;
                if (!seen) usleep(100);
                int status = 0;
                if (!seen && waitpid(pid, &status, WNOHANG) == pid) break;  // done before it was seen
            }
            ASSERT_TRUE(seen) << "no temporary file was seen";
            ::kill(pid, signal_number);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
            EXPECT_EQ(names_in("."), (std::vector<std::string>{"NOISE.EXE", "noise.bin"}));
        }
}

// --- the host backend -----------------------------------------------------------

class Backend : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        ASSERT_TRUE(host::map_drive('C', dir.path()));
        ASSERT_TRUE(host::select_drive('C'));
    }
    void TearDown() override { sim::reset(); }

    bool exists(const char* dos_path) { return get_file_attributes(dos_path, nullptr); }
    std::string shown(const char* dos_path) { return fs::path(host::host_path_of(dos_path)).filename().string(); }

    TempDir dir;
};

TEST_F(Backend, CaseBlindLookupSeesChangesMadeBehindItsBack) {
    for (int i = 0; i < 50; ++i) write_host_file(dir.file("F" + std::to_string(i)), {});
    EXPECT_FALSE(exists("C:\\README.TXT"));  // the directory has been read

    // Made by another process meanwhile, in another case.
    write_host_file(dir.file("readme.txt"), bytes_of("theirs"));
    EXPECT_TRUE(exists("C:\\README.TXT"));
    EXPECT_EQ(shown("C:\\README.TXT"), "readme.txt");

    // Two names differing only in case: the first in byte order answers,
    // and the other once that one is gone.
    write_host_file(dir.file("Readme.txt"), {});
    EXPECT_EQ(shown("C:\\README.TXT"), "Readme.txt");
    fs::remove(dir.file("Readme.txt"));
    EXPECT_EQ(shown("C:\\README.TXT"), "readme.txt");
    fs::rename(dir.file("readme.txt"), dir.file("other"));
    EXPECT_FALSE(exists("C:\\README.TXT"));

    // Its own creation: DOS keeps an existing name, found case-blind.
    write_host_file(dir.file("game.dat"), bytes_of("old"));
    const FileHandle handle = create_file("C:\\GAME.DAT");
    ASSERT_NE(handle, no_handle);
    EXPECT_EQ(write_bytes(handle, "new", 3), 3);
    close_file(handle);
    EXPECT_EQ(text_of(dir.file("game.dat")), "new");
    EXPECT_FALSE(fs::exists(dir.file("GAME.DAT")));

    // Another directory at the same path.
    fs::rename(dir.path(), dir.path() + ".old");
    fs::create_directory(dir.path());
    write_host_file(dir.file("setup.ini"), {});
    EXPECT_TRUE(exists("C:\\SETUP.INI"));
    EXPECT_FALSE(exists("C:\\GAME.DAT"));
    fs::remove_all(dir.path() + ".old");
}

TEST_F(Backend, StagedFilesAppearWholeOrNotAtAll) {
    host::set_staged_creation(true);
    write_host_file(dir.file("keep.txt"), bytes_of("kept"));
    FileHandle handle = create_file("C:\\KEEP.TXT");
    ASSERT_NE(handle, no_handle);
    EXPECT_EQ(write_bytes(handle, "half", 4), 4);
    close_file(handle);
    EXPECT_EQ(text_of(dir.file("keep.txt")), "kept");  // nothing at the name touched yet
    host::discard_staged_file();
    EXPECT_EQ(text_of(dir.file("keep.txt")), "kept");

    handle = create_file("C:\\KEEP.TXT");
    ASSERT_NE(handle, no_handle);
    EXPECT_EQ(write_bytes(handle, "whole", 5), 5);
    close_file(handle);
    EXPECT_FALSE(host::place_staged_file(false));  // only where nothing is
    EXPECT_EQ(host::last_file_error(), std::strerror(EEXIST));
    EXPECT_EQ(text_of(dir.file("keep.txt")), "kept");

    handle = create_file("C:\\KEEP.TXT");
    ASSERT_NE(handle, no_handle);
    EXPECT_EQ(write_bytes(handle, "whole", 5), 5);
    close_file(handle);
    EXPECT_TRUE(host::place_staged_file(true));
    EXPECT_EQ(text_of(dir.file("keep.txt")), "whole");

    ASSERT_EQ(::mkfifo(dir.file("PIPE").c_str(), 0644), 0);
    EXPECT_EQ(create_file("C:\\PIPE"), no_handle);
    EXPECT_EQ(host::last_file_error(), "a FIFO, device or socket is there");
    host::set_staged_creation(false);
    EXPECT_EQ(create_file("C:\\PIPE"), no_handle);  // nor unstaged
    EXPECT_EQ(open_file("C:\\PIPE"), no_handle);
    EXPECT_EQ(names_of(dir.path()), (std::vector<std::string>{"PIPE", "keep.txt"}));
}

// A file being written whose name stops leading to it has gone from the
// drive: its next write fails, staged or not, rather than report success
// for bytes that nothing on the drive holds.
TEST_F(Backend, AFileThatVanishesWhileWrittenFailsItsNextWrite) {
    struct Case {
        const char* name;
        bool staged;
        std::function<void(const std::string& root)> vanish;
    };
    const Case cases[] = {
        {"the drive's directory removed", false, [](const std::string& root) { fs::remove_all(root); }},
        {"so while staged", true, [](const std::string& root) { fs::remove_all(root); }},
        {"the drive's directory moved away, another made at its path", false,
         [](const std::string& root) {
             fs::rename(root, root + ".old");
             fs::create_directory(root);
             fs::create_directory(root + "/SUB");
         }},
        {"a directory above it moved away", false,
         [](const std::string& root) { fs::rename(root + "/SUB", root + "/OTHER"); }},
        {"the file removed", false, [](const std::string& root) { fs::remove(root + "/SUB/A.TXT"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() + ".old");
        fs::remove_all(dir.path());
        fs::create_directories(dir.file("SUB"));
        ASSERT_TRUE(host::map_drive('C', dir.path()));
        host::set_staged_creation(c.staged);
        const FileHandle handle = create_file("C:\\SUB\\A.TXT");
        ASSERT_NE(handle, no_handle);
        EXPECT_EQ(write_bytes(handle, "first", 5), 5);
        c.vanish(dir.path());
        EXPECT_EQ(write_bytes(handle, "second", 6), 0);
        EXPECT_EQ(host::last_file_error(),
                  "the file, or a directory above it, was removed or moved while it was written");
        close_file(handle);
        host::discard_staged_file();
        host::set_staged_creation(false);
    }
    fs::remove_all(dir.path() + ".old");
}

// A name that the lookup ahead of an extraction found free (or that the
// extraction knows is free, in a directory it has just made) is made
// where it was found, with no second lookup, only while that is still so:
// what has appeared at the name, or a directory on the way that has
// become a symbolic link, is met as create_file always meets it.
TEST_F(Backend, ANameSeenFreeIsMadeWhereItWasSeenOnlyWhileNothingIsThere) {
    const std::string drive = dir.file("drive");
    const std::string outside = dir.file("outside");
    struct Case {
        const char* name;
        const char* target;
        std::function<void()> meanwhile;  // between the lookup and create_file
        const char* error;                // create_file's, or nullptr where it makes the file
        const char* made_at;              // then: the file's path below the drive
        const char* absent;               // and a name that is not there
        bool without_lookup = false;      // host::expect_nothing_at
    };
    const Case cases[] = {
        {"nothing changed", "C:\\SUB\\A.TXT", [] {}, nullptr, "SUB/A.TXT", "SUB/a.txt"},
        {"the folder on the way made by the extraction", "C:\\NEW\\A.TXT",
         [] { ASSERT_TRUE(make_directory("C:\\NEW")); }, nullptr, "NEW/A.TXT", nullptr},
        {"the folder made in another case by someone else", "C:\\NEW\\A.TXT",
         [&] { fs::create_directory(drive + "/new"); }, nullptr, "new/A.TXT", "NEW"},
        {"the same name in another case made by the extraction", "C:\\SUB\\A.TXT",
         [] {
             ASSERT_EQ(host::look_up_target("C:\\SUB\\a.txt"), host::HostObject::absent);
             const FileHandle first = create_file("C:\\SUB\\a.txt");
             ASSERT_NE(first, no_handle);
             close_file(first);
             ASSERT_TRUE(host::place_staged_file(false));
         },
         nullptr, "SUB/a.txt", "SUB/A.TXT"},
        {"a file made at the name", "C:\\SUB\\A.TXT",
         [&] { write_host_file(drive + "/SUB/A.TXT", bytes_of("theirs")); }, nullptr, "SUB/A.TXT", nullptr},
        {"a FIFO made at the name", "C:\\SUB\\A.TXT",
         [&] { ASSERT_EQ(::mkfifo((drive + "/SUB/A.TXT").c_str(), 0644), 0); }, "a FIFO, device or socket is there",
         nullptr, nullptr},
        {"a directory on the way now a link inside the drive", "C:\\SUB\\A.TXT",
         [&] {
             fs::rename(drive + "/SUB", drive + "/OTHER");
             fs::create_directory_symlink("OTHER", drive + "/SUB");
         },
         nullptr, "OTHER/A.TXT", nullptr},
        {"a directory on the way now a link outside the drive", "C:\\SUB\\A.TXT",
         [&] {
             fs::remove_all(drive + "/SUB");
             fs::create_directory_symlink(outside, drive + "/SUB");
         },
         "a symbolic link there leads outside the drive", nullptr, nullptr},
        {"known free: nothing changed", "C:\\NEW\\A.TXT", [] { ASSERT_TRUE(make_directory("C:\\NEW")); }, nullptr,
         "NEW/A.TXT", nullptr, true},
        {"known free: a FIFO made at the name", "C:\\SUB\\A.TXT",
         [&] { ASSERT_EQ(::mkfifo((drive + "/SUB/A.TXT").c_str(), 0644), 0); }, "a FIFO, device or socket is there",
         nullptr, nullptr, true},
        {"known free: a directory on the way a link outside the drive", "C:\\SUB\\A.TXT",
         [&] {
             fs::remove_all(drive + "/SUB");
             fs::create_directory_symlink(outside, drive + "/SUB");
         },
         "a symbolic link there leads outside the drive", nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(drive);
        fs::remove_all(outside);
        fs::create_directories(drive + "/SUB");
        fs::create_directory(outside);
        ASSERT_TRUE(host::map_drive('C', drive));
        host::set_staged_creation(true);
        if (c.without_lookup)
            host::expect_nothing_at(c.target);
        else
            EXPECT_EQ(host::look_up_target(c.target), host::HostObject::absent);
        c.meanwhile();
        const FileHandle handle = create_file(c.target);
        if (c.error != nullptr) {
            EXPECT_EQ(handle, no_handle);
            EXPECT_EQ(host::last_file_error(), c.error);
        } else {
            ASSERT_NE(handle, no_handle);
            EXPECT_EQ(write_bytes(handle, "new", 3), 3);
            close_file(handle);
            EXPECT_TRUE(host::place_staged_file(true));
            EXPECT_EQ(text_of(drive + "/" + c.made_at), "new");
            if (c.absent != nullptr) EXPECT_FALSE(fs::exists(fs::symlink_status(drive + "/" + c.absent)));
        }
        EXPECT_TRUE(fs::is_empty(outside));
        host::set_staged_creation(false);
    }
}

TEST_F(Backend, AProtectedDriveRefusesToBeWritten) {
    write_host_file(dir.file("INSTALL.EXE"), bytes_of("me"));
    ASSERT_TRUE(host::protect_drive('C'));
    EXPECT_FALSE(make_directory("C:\\X"));
    EXPECT_EQ(host::last_file_error(), "the drive is write-protected");
    EXPECT_EQ(create_file("C:\\X.TXT"), no_handle);
    EXPECT_EQ(create_file("C:\\INSTALL.EXE"), no_handle);
    const FileHandle handle = open_file("C:\\INSTALL.EXE");  // reading is fine
    ASSERT_NE(handle, no_handle);
    char two[2];
    EXPECT_EQ(read_bytes(handle, two, 2), 2);
    EXPECT_FALSE(set_file_stamp(handle, 0, 0x21));
    close_file(handle);
    EXPECT_EQ(text_of(dir.file("INSTALL.EXE")), "me");
    EXPECT_EQ(names_of(dir.path()), (std::vector<std::string>{"INSTALL.EXE"}));
    // Mapped again, it is writable.
    ASSERT_TRUE(host::map_drive('C', dir.path()));
    EXPECT_TRUE(make_directory("C:\\X"));
}

}  // namespace
