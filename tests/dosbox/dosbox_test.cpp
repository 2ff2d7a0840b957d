// INSTALL.EXE end to end in DOSBox: installers are made by appending an
// archive behind the real program image, run headless on a mounted host
// directory, and judged by the files they leave, the console text (DOS
// redirection of standard output), the ERRORLEVEL and, with the
// screen-dumping build, the screen at every key wait.
//
// Keys come from KEYS.COM, a few hand-assembled bytes (support/keys_com.h)
// that this file writes: it puts the cursor at (12, 20), where the
// simulated runs start it, and stays resident to hand its key list to the
// installer's key reads one at a time, as keys typed when each is read
// (the installer drops keys typed ahead before some of its questions).
// One run instead takes its keys through the real keyboard path: DOSBox in
// a window on Xvfb, typed into with xdotool.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dos_programs.h"
#include "encoder/lh5_encoder.h"
#include "installer/run_installer.h"
#include "platform/platform.h"
#include "support/golden_screen.h"
#include "support/peer_tools.h"
#include "support/run_scene.h"
#include "support/shell.h"
#include "testkit/installer_image.h"
#include "testkit/lh5_stream_writer.h"

namespace fs = std::filesystem;

namespace {

using support::output_of;
using support::text_of;

constexpr DosKey enter{0x0D, 0x1C};
constexpr DosKey escape{0x1B, 0x01};
constexpr DosKey backspace{0x08, 0x0E};
constexpr DosKey key_n{'n', 0x31};
constexpr DosKey key_y{'y', 0x15};

// Typed text, for the characters the destination tests need.
std::vector<DosKey> typed(const std::string& text) {
    static const std::pair<char, uint8_t> scan_codes[] = {{'q', 0x10}, {'x', 0x2D}, {'a', 0x1E},
                                                          {'e', 0x12}, {':', 0x27}, {'\\', 0x2B}};
    std::vector<DosKey> keys;
    for (char c : text) {
        const auto* found = std::find_if(std::begin(scan_codes), std::end(scan_codes),
                                         [c](const std::pair<char, uint8_t>& entry) { return entry.first == c; });
        if (found == std::end(scan_codes))
            ADD_FAILURE() << "no scan code for " << c;
        else
            keys.push_back({static_cast<uint8_t>(c), found->second});
    }
    return keys;
}

std::vector<DosKey> operator+(std::vector<DosKey> a, const std::vector<DosKey>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string exit_line = "Thanks for trying Parvane Lite!\r\n";
const std::string damage_lines = exit_line +
                                 "WARNING: One or more files are DAMAGED.  Please contact the authors at:\r\n"
                                 "Dunmere Development\r\n";

bool dosbox_installed() { return support::have_program("dosbox"); }

// A background program, ended (TERM, then KILL) and reaped when the object
// goes, so that no Xvfb or DOSBox outlives a failed test.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
          const std::string& output) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> env;
        for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // True once the program has ended; status then holds its exit code.
    bool ended() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return true;
    }
    int exit_code() const { return exit_code_; }
    void stop() {
        if (ended()) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 40 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (ended()) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int exit_code_ = -1;
};

// Polls until done() or the time is up; says which.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// This process's environment without the variables that would steer SDL
// or X elsewhere, with extra ones added.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("DISPLAY=") || entry.starts_with("SDL_") || entry.starts_with("HOME=") ||
            entry.starts_with("XAUTHORITY="))
            continue;
        env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The batch file: keys, the lines before, the installer with its console
// and ERRORLEVEL caught, and the lines after.
std::string run_bat(const std::string& before = "", const std::string& after = "") {
    return "@ECHO OFF\r\nKEYS\r\n" + before + install_lines() + after + "EXIT\r\n";
}

struct DosRun {
    bool finished = false;  // DOSBox ended on its own before the timeout
    std::string console;    // OUT.TXT
    int errorlevel = -1;
    std::vector<support::Screen> waits;  // screen dumps, in order
    std::vector<VideoMode> modes;        // the video mode at each
};

struct RunOptions {
    std::vector<DosKey> keys;
    int free_megabytes = 0;  // 0: DOSBox's own answer (about 250 MB)
    bool dump_screens = false;
    std::string before_install, after_install;  // batch lines around INSTALL
    std::string mount;                          // another DOSBox command before the batch
};

// The screen-dumping build's file for key wait i, numbered from 00.
std::string screen_dump_name(int i) {
    char name[16];
    std::snprintf(name, sizeof(name), "SCREEN%02d.DMP", i);
    return name;
}

class Dosbox : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!dosbox_installed()) SKIP_WITHOUT_PEER("dosbox is not installed");
        fs::create_directories(drive());
        fs::create_directories(work.file("home"));
    }

    fs::path drive() const { return fs::path(work.path()) / "c"; }

    // The installer program with the archive of image appended, as a
    // building tool makes it.
    static Bytes installer(testkit::InstallerImage image, bool dump_screens = false) {
        image.program = testkit::read_host_file(dump_screens ? DOSFX_INSTALL_DUMP_EXE : DOSFX_INSTALL_EXE);
        image.set_config(config);
        return image.bytes();
    }

    // The drive for a run: the installer, KEYS.COM and RUN.BAT, and no
    // results of an earlier run.
    void prepare(const Bytes& installer_file, const std::vector<DosKey>& keys, const std::string& before = "",
                 const std::string& after = "") {
        fs::remove(drive() / "OUT.TXT");
        fs::remove(drive() / "RC.TXT");
        testkit::write_host_file((drive() / "INSTALL.EXE").string(), installer_file);
        testkit::write_host_file((drive() / "KEYS.COM").string(), keys_com(keys));
        const std::string bat = run_bat(before, after);
        testkit::write_host_file((drive() / "RUN.BAT").string(), Bytes(bat.begin(), bat.end()));
    }

    // What a run left: the console, the ERRORLEVEL and the screen dumps,
    // which are removed for the next run.
    DosRun collect(bool finished) {
        DosRun result;
        result.finished = finished;
        result.console = text_of(drive() / "OUT.TXT");
        const std::string rc = text_of(drive() / "RC.TXT");
        if (!rc.empty()) result.errorlevel = std::atoi(rc.c_str());
        for (int i = 0; i < 100; ++i) {
            const fs::path path = drive() / screen_dump_name(i);
            if (!fs::exists(path)) break;
            const Bytes dump = testkit::read_host_file(path.string());
            EXPECT_EQ(dump.size(), 4006u) << path;
            if (dump.size() != 4006u) break;
            support::Screen screen;
            std::copy(dump.begin(), dump.begin() + 4000, screen.cells.begin());
            screen.cursor = support::ScreenCursor{dump[4002] + 1, dump[4003] + 1, dump[4000], dump[4001]};
            result.waits.push_back(screen);
            result.modes.push_back(VideoMode{dump[4004], dump[4005]});
            fs::remove(path);
        }
        return result;
    }

    std::string mount_command(int free_megabytes = 0) const {
        std::string mount = "mount c " + drive().string();
        if (free_megabytes > 0) mount += " -freesize " + std::to_string(free_megabytes);
        return mount;
    }

    DosRun run(const Bytes& installer_file, const RunOptions& options) {
        prepare(installer_file, options.keys, options.before_install, options.after_install);
        const std::string command = "cd '" + work.path() + "' && HOME='" + work.file("home") +
                                    "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf '" +
                                    DOSFX_DOSBOX_CONF + "' -c '" + mount_command(options.free_megabytes) + "' " +
                                    (options.mount.empty() ? "" : "-c '" + options.mount + "' ") +
                                    "-c c: -c RUN.BAT -c exit >'" + work.file("dosbox.log") + "' 2>&1";
        return collect(std::system(command.c_str()) == 0);
    }

    // Every file below the drive apart from the test's own.
    std::vector<std::string> written_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(drive())) {
            const std::string relative = fs::relative(e.path(), drive()).generic_string();
            if (relative == "INSTALL.EXE" || relative == "KEYS.COM" || relative == "RUN.BAT" || relative == "OUT.TXT" ||
                relative == "RC.TXT")
                continue;
            names.push_back(relative + (e.is_directory() ? "/" : ""));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static void expect_golden(const DosRun& run, std::size_t wait, const char* golden, const std::string& what) {
        ASSERT_LT(wait, run.waits.size()) << golden;
        EXPECT_GOLDEN_SCREEN(golden, run.waits[wait], "INSTALL.EXE in DOSBox, " + what);
    }

    testkit::TempDir work;
    static inline InstallerConfig config = testkit::default_config();
};

// The entries of the simulated whole-run scenes, so that the screens
// behind the dialogs agree with their golden fixtures.
struct Entry {
    std::string name;
    Bytes data;
};
std::vector<Entry> scene_entries() {
    return {{"README.TXT", testkit::text_bytes(3000, 1)},
            {"PROGRAM.BIN", testkit::random_bytes(20000, 2)},
            {"EMPTY.DAT", {}}};
}

testkit::InstallerImage image_of(const std::vector<Entry>& entries) {
    testkit::InstallerImage image;
    image.entries.clear();
    for (const Entry& e : entries) image.entries.push_back(testkit::entry_for(e.name, e.data));
    return image;
}

TEST_F(Dosbox, InstallsEveryFileByteForByte) {
    Bytes mixed = testkit::text_bytes(40000, 7);
    const Bytes noise = testkit::random_bytes(40000, 8);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    const std::vector<Entry> entries = {
        {"README.TXT", testkit::text_bytes(3000, 1)},
        {"PROGRAM.BIN", testkit::random_bytes(20000, 2)},
        {"EMPTY.DAT", {}},
        {"BIG.DAT", mixed},                          // over 64 KB
        {"EDGE.TXT", testkit::text_bytes(8193, 3)},  // one past a chunk
        {"ONE.TXT", Bytes{'x'}},
    };
    config = testkit::default_config();
    const DosRun r = run(installer(image_of(entries)), {{enter, enter, enter}});
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.console, exit_line);
    EXPECT_EQ(r.errorlevel, run_installed);
    std::vector<std::string> expected = {"PV-LITE/"};
    for (const Entry& e : entries) {
        expected.push_back("PV-LITE/" + e.name);
        EXPECT_EQ(testkit::read_host_file((drive() / "PV-LITE" / e.name).string()), e.data) << e.name;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written_files(), expected);
}

// Installers packed by the building tool's encoder at each of its levels:
// the installer on DOS decodes every stream, those whose last block is
// lengthened for other decoders among them (a few bytes, runs packed into
// single-symbol codes, runs that end in a match of no offset bits).
TEST_F(Dosbox, InstallsWhatEveryLevelPacks) {
    Bytes every_byte(256), runs = testkit::random_bytes(5, 5), mixed = testkit::text_bytes(30000, 9);
    for (unsigned i = 0; i < 256; ++i) every_byte[i] = static_cast<uint8_t>(i);
    for (unsigned i = 0; i < 256; ++i) runs.insert(runs.end(), 4 + (i * 37) % 50, static_cast<uint8_t>(i));
    const Bytes noise = testkit::random_bytes(20000, 10);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    Bytes abab(300000);
    for (std::size_t i = 0; i < abab.size(); ++i) abab[i] = i % 2 ? 'b' : 'a';
    const std::vector<Entry> entries = {
        {"ONE.TXT", Bytes{'x'}},
        {"TWO.BIN", Bytes{0x00, 0xFF}},
        {"THREE.TXT", Bytes{'a', 'a', 'a'}},
        {"EVERY.BIN", every_byte},
        {"RUNS.BIN", runs},
        {"RUN.DAT", Bytes(300000, 'r')},
        {"ABAB.DAT", abab},
        {"EDGE.TXT", testkit::text_bytes(8193, 3)},
        {"MIXED.DAT", mixed},
    };
    for (const lh5::Level level : {lh5::Level::fast, lh5::Level::normal, lh5::Level::best}) {
        SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)));
        testkit::InstallerImage image;
        for (const Entry& e : entries)
            image.entries.push_back(testkit::entry_for(e.name, e.data, lh5::encode_lh5(e.data, level)));
        config = testkit::default_config();
        fs::remove_all(drive() / "PV-LITE");
        const DosRun r = run(installer(image), {{enter, enter, enter}});
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.console, exit_line);
        EXPECT_EQ(r.errorlevel, run_installed);
        for (const Entry& e : entries)
            EXPECT_EQ(testkit::read_host_file((drive() / "PV-LITE" / e.name).string()), e.data) << e.name;
    }
}

TEST_F(Dosbox, EndsWithoutArchiveAndAtEscape) {
    config = testkit::default_config();
    {
        SCOPED_TRACE("nothing appended");
        const DosRun r = run(testkit::read_host_file(DOSFX_INSTALL_EXE), {{}});
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.console, "Error: SFX has no data!\n");
        EXPECT_EQ(r.errorlevel, run_no_archive);
        EXPECT_TRUE(written_files().empty());
    }
    {
        SCOPED_TRACE("Esc at the introduction");
        const DosRun r = run(installer(image_of(scene_entries())), {{escape}});
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.console, exit_line);
        EXPECT_EQ(r.errorlevel, run_cancelled);
        EXPECT_TRUE(written_files().empty());
    }
    {
        SCOPED_TRACE("Esc at the destination prompt");
        const DosRun r = run(installer(image_of(scene_entries())), {{enter, escape}});
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.console, exit_line);
        EXPECT_EQ(r.errorlevel, run_cancelled);
        EXPECT_TRUE(written_files().empty());
    }
}

// A file transfer's padding behind the archive (XMODEM's Ctrl-Z, or
// zeros) is no damage: every file is installed and the run ends with 0.
TEST_F(Dosbox, InstallsAPaddedInstallerWithoutDamage) {
    config = testkit::default_config();
    for (const Bytes& padding : {Bytes(10, 0x1A), Bytes(1023, 0x00)}) {
        SCOPED_TRACE(padding.size());
        fs::remove_all(drive() / "PV-LITE");
        testkit::InstallerImage image = image_of(scene_entries());
        image.after_trailer = padding;
        const DosRun r = run(installer(image), {{enter, enter, enter}});
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.console, exit_line);
        EXPECT_EQ(r.errorlevel, run_installed);
        for (const Entry& e : scene_entries())
            EXPECT_EQ(testkit::read_host_file((drive() / "PV-LITE" / e.name).string()), e.data) << e.name;
    }
}

TEST_F(Dosbox, ReportsDamage) {
    config = testkit::default_config();
    {
        SCOPED_TRACE("a CRC that does not match, stop_on_damage set");
        testkit::InstallerImage image = image_of(scene_entries());
        image.entries[1].crc16 ^= 0x5555;
        const DosRun r = run(installer(image), {{enter, enter, enter}});
        EXPECT_EQ(r.console, damage_lines);
        EXPECT_EQ(r.errorlevel, run_damaged);
        EXPECT_EQ(written_files(), (std::vector<std::string>{"PV-LITE/", "PV-LITE/PROGRAM.BIN", "PV-LITE/README.TXT"}));
    }
    fs::remove_all(drive() / "PV-LITE");
    {
        SCOPED_TRACE("a changed byte in the packed data, stop_on_damage clear");
        config.stop_on_damage = 0;
        testkit::ImageLayout layout;
        testkit::InstallerImage image = image_of(scene_entries());
        image.program = testkit::read_host_file(DOSFX_INSTALL_EXE);
        image.set_config(config);
        Bytes file = image.bytes(&layout);
        file[layout.data_offsets[1] + 4 + 500] ^= 0x20;
        const DosRun r = run(file, {{enter, enter, enter}});
        EXPECT_EQ(r.console, damage_lines);
        EXPECT_EQ(r.errorlevel, run_damaged);
        EXPECT_EQ(testkit::read_host_file((drive() / "PV-LITE" / "README.TXT").string()), scene_entries()[0].data);
        EXPECT_EQ(fs::file_size(drive() / "PV-LITE" / "PROGRAM.BIN"), 20000u);
        EXPECT_TRUE(fs::exists(drive() / "PV-LITE" / "EMPTY.DAT"));
    }
}

// A stream whose matches reach back before its first byte, behind an
// entry of noise: the window starts as blanks for every entry, so the file
// holds the bytes that lhasa decodes (decoding_paths_test holds the
// stream against lhasa), not the noise the window held before.
TEST_F(Dosbox, MatchesBeforeAnEntrysStartCopyBlanks) {
    config = testkit::default_config();
    const testkit::ReachingStream reaching = testkit::stream_reaching_before_start();
    testkit::InstallerImage image;
    image.entries = {testkit::entry_for("NOISE.BIN", testkit::random_bytes(9000, 5)),
                     testkit::entry_for("REACH.TXT", reaching.decoded, reaching.stream)};
    const DosRun r = run(installer(image), {{enter, enter, enter}});
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.console, exit_line);
    EXPECT_EQ(r.errorlevel, run_installed);
    EXPECT_TRUE(testkit::read_host_file((drive() / "PV-LITE" / "REACH.TXT").string()) == reaching.decoded);
}

TEST_F(Dosbox, RefusesADriveWithoutRoom) {
    config = testkit::default_config();
    config.required_bytes = 3 * 1024 * 1024;
    // The box, a key, then Esc at the prompt that comes back.
    const DosRun r = run(installer(image_of(scene_entries())), {{enter, enter, enter, escape}, 2});
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.console, exit_line);
    EXPECT_EQ(r.errorlevel, run_cancelled);
    EXPECT_EQ(written_files(), std::vector<std::string>{"PV-LITE/"});
}

// A drive that DOSBox does not have.  The default destination is
// shortened, which keeps the key list short; the box hides the field, so
// its screen is the one of the default destination.
TEST_F(Dosbox, RefusesAMissingDrive) {
    config = testkit::default_config();
    support::set_config_text(config.destination, "C:\\P");
    const std::vector<DosKey> keys = std::vector<DosKey>{enter, backspace, backspace, backspace, backspace} +
                                     typed("q:\\x") + std::vector<DosKey>{enter, enter, escape};
    const DosRun r = run(installer(image_of(scene_entries()), true), {keys, 0, true});
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.console, exit_line);
    EXPECT_EQ(r.errorlevel, run_cancelled);
    EXPECT_TRUE(written_files().empty());
    ASSERT_EQ(r.waits.size(), keys.size());
    expect_golden(r, keys.size() - 2, "invalid_path_box", "the invalid-path box");
    EXPECT_EQ(support::row_text(r.waits.back(), 13, 10, 15), "Q:\\X  ");  // the prompt that comes back keeps it
}

// With overwrite_without_asking clear, an existing README.TXT is asked
// about: N keeps it, Y replaces it, and the other entries install either way.
TEST_F(Dosbox, AsksBeforeReplacingAnExistingFile) {
    const std::vector<Entry> entries = scene_entries();
    const Bytes old = {'o', 'l', 'd'};
    for (const DosKey answer : {key_n, key_y}) {
        SCOPED_TRACE(answer.character == 'n' ? "answered N" : "answered Y");
        fs::remove_all(drive() / "PV-LITE");
        fs::create_directories(drive() / "PV-LITE");
        testkit::write_host_file((drive() / "PV-LITE" / "README.TXT").string(), old);
        config = testkit::default_config();
        config.overwrite_without_asking = 0;
        const DosRun r = run(installer(image_of(entries), true), {{enter, enter, answer, enter}, 0, true});
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.console, exit_line);
        EXPECT_EQ(r.errorlevel, run_installed);
        ASSERT_EQ(r.waits.size(), 4u);
        EXPECT_EQ(support::row_text(r.waits[2], 10, 5, 25), "C:\\PV-LITE\\README.TXT");
        EXPECT_EQ(testkit::read_host_file((drive() / "PV-LITE" / "README.TXT").string()),
                  answer.character == 'n' ? old : entries[0].data);
        for (std::size_t i = 1; i < entries.size(); ++i)
            EXPECT_EQ(testkit::read_host_file((drive() / "PV-LITE" / entries[i].name).string()), entries[i].data)
                << entries[i].name;
        EXPECT_EQ(written_files(), (std::vector<std::string>{"PV-LITE/", "PV-LITE/EMPTY.DAT", "PV-LITE/PROGRAM.BIN",
                                                             "PV-LITE/README.TXT"}));
    }
}

// The real keyboard path, one run: DOSBox in a window on Xvfb, with keys
// typed by xdotool as X key events (usescancodes=true, so DOSBox maps the X
// keycodes itself) whenever the screen-dumping build has written the dump
// that comes just before one of the three key waits.  Where ImageMagick is
// installed each screen is also saved as a PNG into the build folder for
// people to look at.  Returns what went wrong, or nothing once DOSBox has
// ended.
std::string drive_by_x_keyboard(const fs::path& drive, const std::string& mount, const fs::path& work, bool screenshots,
                                int& exit_code) {
    using namespace std::chrono_literals;
    const auto log = [&](const char* name) { return text_of(work / name); };
    Child xvfb({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, environment_with({}),
               (work / "xvfb.log").string());
    if (!xvfb.started()) return "Xvfb did not start";
    // Xvfb writes the display's number as a line of its own; warnings may
    // come first in the same log (such as for displays already taken).
    std::string display;
    const bool have_display = wait_for(
        [&] {
            std::istringstream lines(log("xvfb.log"));
            for (std::string line; std::getline(lines, line);)
                if (!lines.eof() && !line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                    display = ":" + line;
                    return true;
                }
            return false;
        },
        10s);
    if (!have_display) return "no display from Xvfb: " + log("xvfb.log");

    const fs::path keyboard_conf = work / "keyboard.conf";
    std::ofstream(keyboard_conf) << "[sdl]\nusescancodes=true\n";
    Child dosbox({"dosbox", "-conf", DOSFX_DOSBOX_CONF, "-conf", keyboard_conf.string(), "-c", mount, "-c", "c:", "-c",
                  "RUN.BAT", "-c", "exit"},
                 environment_with({"DISPLAY=" + display, "HOME=" + (work / "home").string(), "SDL_AUDIODRIVER=dummy"}),
                 (work / "dosbox.log").string());
    if (!dosbox.started()) return "DOSBox did not start";
    const std::string x = "DISPLAY=" + display + " ";
    std::string window;
    const bool have_window = wait_for(
        [&] {
            const std::string ids = output_of(x + "xdotool search --name DOSBox 2>/dev/null");
            window = ids.substr(0, ids.find('\n'));
            return !window.empty();
        },
        15s);
    if (!have_window) return "no DOSBox window; " + log("dosbox.log") + "; Xvfb: " + log("xvfb.log");

    const fs::path shots = DOSFX_SCREENSHOT_DIR;
    if (screenshots) fs::create_directories(shots);
    struct Wait {
        const char* key;
        const char* picture;
    };
    const Wait waits[] = {{"space", "1_introduction"}, {"Return", "2_destination_prompt"}, {"space", "3_completion"}};
    for (int i = 0; i < 3; ++i) {
        const fs::path dump = drive / screen_dump_name(i);
        if (!wait_for([&] { return fs::exists(dump) && fs::file_size(dump) == 4006; }, 30s))
            return std::string("the installer did not reach key wait ") + waits[i].picture + "; " + log("dosbox.log");
        if (screenshots) {
            std::this_thread::sleep_for(300ms);  // the dump comes just before DOSBox draws the frame
            const fs::path png = shots / (std::string(waits[i].picture) + ".png");
            fs::remove(png);
            if (std::system((x + "import -window " + window + " '" + png.string() + "'").c_str()) != 0 ||
                !fs::exists(png))
                return std::string("no screenshot of ") + waits[i].picture;
        }
        if (std::system((x + "xdotool windowfocus --sync " + window + " key " + waits[i].key).c_str()) != 0)
            return std::string("xdotool could not press ") + waits[i].key + " at " + waits[i].picture;
    }
    if (!wait_for([&] { return dosbox.ended(); }, 30s)) return "DOSBox did not end; " + log("dosbox.log");
    exit_code = dosbox.exit_code();
    return "";
}

// Keys from X through SDL and DOSBox's keyboard, as a user types them.
// The X server, the window manager's focus and the emulator's frame timing
// are not ours: a try that fails at one of those steps (the installer
// itself answers the same keys through KEYS.COM in every other test) is
// made again, at most three times in all, and each failure is reported.
TEST_F(Dosbox, TakesKeysFromTheKeyboard) {
    if (!support::have_program("Xvfb") || !support::have_program("xdotool"))
        SKIP_WITHOUT_PEER("Xvfb or xdotool is not installed");
    const bool screenshots = support::have_program("import");
    config = testkit::default_config();
    const std::vector<Entry> entries = scene_entries();
    const Bytes file = installer(image_of(entries), true);
    std::string failures;
    int exit_code = -1;
    bool driven = false;
    for (int attempt = 1; attempt <= 3 && !driven; ++attempt) {
        for (int i = 0; i < 3; ++i) fs::remove(drive() / screen_dump_name(i));
        fs::remove_all(drive() / "PV-LITE");
        prepare(file, {});
        const fs::path attempt_work = fs::path(work.path()) / ("x" + std::to_string(attempt));
        fs::create_directories(attempt_work);
        const std::string failure = drive_by_x_keyboard(drive(), mount_command(), attempt_work, screenshots, exit_code);
        driven = failure.empty();
        if (!driven) failures += "try " + std::to_string(attempt) + ": " + failure + "\n";
    }
    ASSERT_TRUE(driven) << failures;
    if (!failures.empty()) std::cerr << "retried after:\n" << failures;

    const DosRun r = collect(exit_code == 0);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.console, exit_line);
    EXPECT_EQ(r.errorlevel, run_installed);
    ASSERT_EQ(r.waits.size(), 3u);
    expect_golden(r, 0, "intro", "the introduction, keys from X");
    expect_golden(r, 1, "destination_prompt", "the destination prompt, keys from X");
    expect_golden(r, 2, "completion_46", "the completion box, keys from X");
    for (const Entry& e : entries)
        EXPECT_EQ(testkit::read_host_file((drive() / "PV-LITE" / e.name).string()), e.data) << e.name;
}

// The screen-dumping build at each key wait, against the fixtures that the
// simulated runs produce.
TEST_F(Dosbox, ScreensMatchTheGoldenFixtures) {
    config = testkit::default_config();
    {
        const DosRun r = run(installer(image_of(scene_entries()), true), {{enter, escape}, 0, true});
        EXPECT_EQ(r.errorlevel, run_cancelled);
        ASSERT_EQ(r.waits.size(), 2u);
        expect_golden(r, 0, "intro", "the introduction");
        expect_golden(r, 1, "destination_prompt", "the destination prompt");
    }
    {
        const DosRun r = run(installer(image_of(scene_entries()), true), {{enter, enter, enter}, 0, true});
        EXPECT_EQ(r.errorlevel, run_installed);
        ASSERT_EQ(r.waits.size(), 3u);
        expect_golden(r, 2, "completion_46", "the completion box");
    }
    fs::remove_all(drive() / "PV-LITE");
    {
        testkit::InstallerImage image = image_of(scene_entries());
        image.entries[1].crc16 ^= 0x5555;
        const DosRun r = run(installer(image, true), {{enter, enter, enter}, 0, true});
        EXPECT_EQ(r.errorlevel, run_damaged);
        ASSERT_EQ(r.waits.size(), 3u);
        expect_golden(r, 2, "damage_box", "the damage box");
    }
    fs::remove_all(drive() / "PV-LITE");
    {
        config.required_bytes = 3 * 1024 * 1024;
        const DosRun r = run(installer(image_of(scene_entries()), true), {{enter, enter, enter, escape}, 2, true});
        EXPECT_EQ(r.errorlevel, run_cancelled);
        ASSERT_EQ(r.waits.size(), 4u);
        expect_golden(r, 2, "not_enough_space_box", "the not-enough-space box");
    }
}

uint16_t word_at(const Bytes& bytes, std::size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

// Ctrl-C and Ctrl-Break as the BIOS delivers them act as Esc at the
// introduction and at the destination prompt.
TEST_F(Dosbox, CtrlCAndCtrlBreakLeaveAsEscDoes) {
    constexpr DosKey ctrl_c{0x03, 0x2E};
    constexpr DosKey ctrl_break{0x00, 0x00};
    struct Case {
        const char* what;
        std::vector<DosKey> keys;
    };
    const Case cases[] = {{"Ctrl-C at the introduction", {ctrl_c, enter, enter, enter}},
                          {"Ctrl-Break at the introduction", {ctrl_break, enter, enter, enter}},
                          {"Ctrl-C at the prompt", {enter, ctrl_c, enter, enter}},
                          {"Ctrl-Break at the prompt", {enter, ctrl_break, enter, enter}}};
    config = testkit::default_config();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DosRun r = run(installer(image_of(scene_entries())), {c.keys});
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.console, exit_line);
        EXPECT_EQ(r.errorlevel, run_cancelled);
        EXPECT_TRUE(written_files().empty());
    }
}

// DOSBox raises neither INT 23h nor INT 24h by itself, so the test build
// does at Alt-F10 (see probe_dos_handlers): at the prompt it records the
// vectors and INT 24h's answer, then issues INT 23h as DOS does at a
// Ctrl-C.  The vectors point into the program during the run and are
// DOS's own again after it; INT 24h answers Fail; INT 23h returns and the
// run ends as Esc ends it, the screen put back and the exit line printed.
TEST_F(Dosbox, BreakAndCriticalErrorHandlersHoldForTheRun) {
    constexpr DosKey probe{0x00, 0x71};  // Alt-F10
    config = testkit::default_config();
    testkit::write_host_file((drive() / "VECTORS.COM").string(), vectors_com());
    fs::remove(drive() / "HANDLERS.DMP");
    RunOptions options{{enter, probe, enter, enter}, 0, true};
    options.before_install = "VECTORS > BEFORE.BIN\r\n";
    options.after_install = "VECTORS > AFTER.BIN\r\n";
    const DosRun r = run(installer(image_of(scene_entries()), true), options);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.console, exit_line);
    EXPECT_EQ(r.errorlevel, run_cancelled);
    EXPECT_FALSE(fs::exists(drive() / "PV-LITE"));
    ASSERT_EQ(r.waits.size(), 2u);  // the introduction and the prompt; Alt-F10 ended it
    const Bytes before = testkit::read_host_file((drive() / "BEFORE.BIN").string());
    const Bytes after = testkit::read_host_file((drive() / "AFTER.BIN").string());
    const Bytes during = testkit::read_host_file((drive() / "HANDLERS.DMP").string());
    ASSERT_EQ(before.size(), 8u);
    ASSERT_EQ(during.size(), 12u);
    EXPECT_EQ(after, before) << "the vectors are restored";
    const uint16_t cs = word_at(during, 0);
    EXPECT_EQ(word_at(during, 4), cs) << "INT 23h points into the program";
    EXPECT_EQ(word_at(during, 8), cs) << "INT 24h points into the program";
    EXPECT_NE(word_at(before, 2), cs);
    EXPECT_NE(word_at(before, 6), cs);
    EXPECT_EQ(during[10], 3) << "INT 24h answers Fail";
}

// The ERRORLEVEL of a write that failed; the run stops at it.
constexpr int errorlevel_write_failed = 5;

bool fat_tools_installed() {
    return support::have_program("mkfs.fat") && support::have_program("fsck.fat") && support::have_program("mcopy");
}

// A 1.44 MB FAT12 floppy image made by mkfs.fat, for DOSBox's drive E: (the
// installer makes no directories on A: or B:); mtools puts files on it
// before a run and reads them back after.
class Floppy {
  public:
    explicit Floppy(const testkit::TempDir& work) : work_(work), image_(work.file("fd.img")) {
        fs::remove(image_);
        made_ = std::system(("mkfs.fat -C '" + image_ + "' 1440 >/dev/null").c_str()) == 0;
    }
    bool made() const { return made_; }
    std::string mount() const { return "imgmount e " + image_ + " -t floppy"; }

    // An mtools command on the image ("mmd", "::/FILES"); true when it
    // succeeds.
    bool tool(const std::string& command, const std::string& arguments) const {
        return std::system(("MTOOLS_SKIP_CHECK=1 " + command + " -i '" + image_ + "' " + arguments + " >'" +
                            work_.file("mtools.log") + "' 2>&1")
                               .c_str()) == 0;
    }
    bool put(const std::string& path, const Bytes& bytes) const {
        testkit::write_host_file(work_.file("put.bin"), bytes);
        return tool("mcopy -o", "'" + work_.file("put.bin") + "' ::" + path);
    }
    // The file's bytes, or nothing when it is not there.
    std::optional<Bytes> get(const std::string& path) const {
        const std::string copy = work_.file("got.bin");
        fs::remove(copy);
        if (!tool("mcopy -n", "::" + path + " '" + copy + "'")) return std::nullopt;
        return testkit::read_host_file(copy);
    }
    // The names in a directory, "::/FILES/README.TXT" and "::/FILES/SUB/".
    std::vector<std::string> names(const std::string& directory) const {
        std::istringstream lines(
            output_of("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + image_ + "' ::" + directory + " 2>/dev/null"));
        std::vector<std::string> found;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) found.push_back(line);
        std::sort(found.begin(), found.end());
        return found;
    }
    // fsck.fat's verdict: empty when the file system is sound.
    std::string problems() const {
        const std::string out = output_of("fsck.fat -n '" + image_ + "' 2>&1; echo status $?");
        return out.find("status 0") != std::string::npos ? "" : out;
    }

  private:
    const testkit::TempDir& work_;
    std::string image_;
    bool made_ = false;
};

class DosboxFloppy : public Dosbox {
  protected:
    void SetUp() override {
        Dosbox::SetUp();
        if (IsSkipped()) return;
        if (!fat_tools_installed()) SKIP_WITHOUT_PEER("mtools or dosfstools is not installed");
        floppy = std::make_unique<Floppy>(work);
        ASSERT_TRUE(floppy->made());
        config = testkit::default_config();
        support::set_config_text(config.destination, "E:\\FILES");
        config.required_bytes = 0;
    }
    DosRun run_on_floppy(const Bytes& installer_file, RunOptions options) {
        options.mount = floppy->mount();
        const DosRun r = run(installer_file, options);
        EXPECT_TRUE(r.finished) << "DOSBox did not end by itself";
        EXPECT_EQ(floppy->problems(), "");
        return r;
    }
    std::unique_ptr<Floppy> floppy;
};

const std::string write_failed_line = "Error: Could not write it; the disk may be full or write-protected.\r\n";

// A floppy that fills up in the third file: DOSBox must survive it, the
// image must stay sound, the files written before it filled must read back
// intact, the run must say so, and no piece of the third file stays.
TEST_F(DosboxFloppy, FullFloppyImageStopsCleanly) {
    const std::vector<Entry> entries = {{"ONE.DAT", testkit::random_bytes(600000, 11)},
                                        {"TWO.DAT", testkit::random_bytes(600000, 12)},
                                        {"THREE.DAT", testkit::random_bytes(600000, 13)}};
    const DosRun r = run_on_floppy(installer(image_of(entries)), {{enter, enter, enter, enter}});
    EXPECT_EQ(r.errorlevel, errorlevel_write_failed);
    EXPECT_EQ(r.console, exit_line + "E:\\FILES\\THREE.DAT\r\n" + write_failed_line);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(floppy->get("/FILES/" + entries[i].name), entries[i].data) << entries[i].name;
    EXPECT_EQ(floppy->names("/FILES"), (std::vector<std::string>{"::/FILES/ONE.DAT", "::/FILES/TWO.DAT"}));
}

// A file that is there survives a damaged entry, is replaced by a whole
// one, and nothing but the entries' files is left in the directory.
TEST_F(DosboxFloppy, ReplacesAFileOnlyWithAWholeEntry) {
    const Bytes good = {'g', 'o', 'o', 'd'};
    const std::vector<Entry> entries = scene_entries();
    const std::vector<std::string> all = {"::/FILES/EMPTY.DAT", "::/FILES/PROGRAM.BIN", "::/FILES/README.TXT"};
    config.stop_on_damage = 0;
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "a damaged entry" : "a whole one");
        ASSERT_TRUE(floppy->tool("mmd", "::/FILES") || damaged == false);
        ASSERT_TRUE(floppy->put("/FILES/README.TXT", good));
        testkit::InstallerImage image = image_of(entries);
        if (damaged) image.entries[0].crc16 ^= 0x5555;
        const DosRun r = run_on_floppy(installer(image), {{enter, enter, enter}});
        EXPECT_EQ(r.errorlevel, damaged ? run_damaged : run_installed);
        EXPECT_EQ(floppy->get("/FILES/README.TXT"), damaged ? good : entries[0].data);
        EXPECT_EQ(floppy->get("/FILES/PROGRAM.BIN"), entries[1].data);
        EXPECT_EQ(floppy->names("/FILES"), all);
    }
}

// Updating on a floppy with no room for a second copy: the entry is checked
// first and written in place where it fits there, and where it does not
// (more than the whole disk) the old file stays and the run stops.
TEST_F(DosboxFloppy, UpdatesANearlyFullFloppyInPlace) {
    const Bytes old_big = testkit::random_bytes(900000, 21);
    struct Case {
        const char* what;
        std::size_t size;
        int errorlevel;
    };
    for (const Case c : {Case{"fits where the old one was", 800000, run_installed},
                         Case{"fits nowhere", 1500000, errorlevel_write_failed}}) {
        SCOPED_TRACE(c.what);
        floppy = std::make_unique<Floppy>(work);
        ASSERT_TRUE(floppy->made());
        ASSERT_TRUE(floppy->tool("mmd", "::/FILES"));
        ASSERT_TRUE(floppy->put("/FILES/BIG.DAT", old_big));
        const std::vector<Entry> entries = {{"BIG.DAT", testkit::random_bytes(c.size, 22)}};
        const DosRun r = run_on_floppy(installer(image_of(entries)), {{enter, enter, enter}});
        EXPECT_EQ(r.errorlevel, c.errorlevel);
        EXPECT_EQ(floppy->get("/FILES/BIG.DAT"), c.errorlevel == run_installed ? entries[0].data : old_big);
        EXPECT_EQ(floppy->names("/FILES"), std::vector<std::string>{"::/FILES/BIG.DAT"});
    }
}

// A directory and a read-only file where two entries go: each is named
// (the first on the console) and counts as damage, and the run goes on.
// A name that was free and cannot be created (the root directory full)
// stops the run as a full disk does.
TEST_F(DosboxFloppy, NamesWhatCannotBeReplaced) {
    const std::vector<Entry> entries = scene_entries();
    config.stop_on_damage = 0;
    ASSERT_TRUE(floppy->tool("mmd", "::/FILES ::/FILES/README.TXT"));
    ASSERT_TRUE(floppy->put("/FILES/PROGRAM.BIN", {'o', 'l', 'd'}));
    ASSERT_TRUE(floppy->tool("mattrib", "+r ::/FILES/PROGRAM.BIN"));
    const DosRun r = run_on_floppy(installer(image_of(entries)), {{enter, enter, enter}});
    EXPECT_EQ(r.errorlevel, run_damaged);
    EXPECT_EQ(r.console, exit_line +
                             "E:\\FILES\\README.TXT\r\n"
                             "Error: Could not replace this file and others; they stay as they were.\r\n");
    EXPECT_EQ(floppy->get("/FILES/PROGRAM.BIN"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(floppy->get("/FILES/EMPTY.DAT"), Bytes{});

    // 224 entries fill a 1.44 MB floppy's root directory.
    floppy = std::make_unique<Floppy>(work);
    ASSERT_TRUE(floppy->made());
    fs::create_directories(work.file("many"));
    for (int i = 0; i < 224; ++i) testkit::write_host_file(work.file("many/F" + std::to_string(i)), {});
    ASSERT_TRUE(floppy->tool("mcopy", "'" + work.file("many") + "'/* ::/"));
    support::set_config_text(config.destination, "E:\\");
    const DosRun full = run_on_floppy(installer(image_of(entries)), {{enter, enter, enter}});
    EXPECT_EQ(full.errorlevel, errorlevel_write_failed);
    EXPECT_EQ(full.console, exit_line + "E:\\README.TXT\r\n" + write_failed_line);
    EXPECT_EQ(floppy->get("/README.TXT"), std::nullopt);
}

// The keys that answer for the user: Ctrl-C and Ctrl-Break at the
// overwrite question keep the file, and Down at the introduction or on the
// invalid-path box types nothing into the destination.
TEST_F(DosboxFloppy, KeysAnswerAsTheUserMeantThem) {
    constexpr DosKey ctrl_c{0x03, 0x2E};
    constexpr DosKey ctrl_break{0x00, 0x00};
    constexpr DosKey down{0x00, 0x50};
    const std::vector<Entry> entries = scene_entries();
    const Bytes old = {'o', 'l', 'd'};
    config.overwrite_without_asking = 0;
    for (const DosKey key : {ctrl_c, ctrl_break}) {
        SCOPED_TRACE(key.character == 3 ? "Ctrl-C" : "Ctrl-Break");
        floppy = std::make_unique<Floppy>(work);
        ASSERT_TRUE(floppy->tool("mmd", "::/FILES"));
        ASSERT_TRUE(floppy->put("/FILES/README.TXT", old));
        const DosRun r = run_on_floppy(installer(image_of(entries)), {{enter, enter, key, enter}});
        EXPECT_EQ(r.errorlevel, run_installed);
        EXPECT_EQ(floppy->get("/FILES/README.TXT"), old);
        EXPECT_EQ(floppy->get("/FILES/PROGRAM.BIN"), entries[1].data);
    }
    {
        SCOPED_TRACE("Down at the introduction");
        floppy = std::make_unique<Floppy>(work);
        ASSERT_TRUE(floppy->made());
        const DosRun r = run_on_floppy(installer(image_of(entries)), {{down, enter, enter}});
        EXPECT_EQ(r.errorlevel, run_installed);
        EXPECT_EQ(floppy->names("/"), std::vector<std::string>{"::/FILES/"});
    }
    {
        SCOPED_TRACE("Down closing the invalid-path box");
        floppy = std::make_unique<Floppy>(work);
        ASSERT_TRUE(floppy->made());
        support::set_config_text(config.destination, "Q:\\FILES");
        constexpr DosKey home{0x00, 0x47};
        constexpr DosKey del{0x00, 0x53};
        const std::vector<DosKey> keys =
            std::vector<DosKey>{enter, enter, down, home, del} + typed("e") + std::vector<DosKey>{enter, enter};
        const DosRun r = run_on_floppy(installer(image_of(entries)), {keys});
        EXPECT_EQ(r.errorlevel, run_installed);
        EXPECT_EQ(floppy->names("/"), std::vector<std::string>{"::/FILES/"});
    }
}

// DOSBox has no A: here: selecting it works and the free-space call
// answers FFFFh, as for a drive with no disk in it.  That is the
// invalid-path box, also with no space required, and Esc then leaves
// the user on the drive and in the directory where the installer started,
// also after a refusal for space made a directory.
TEST_F(DosboxFloppy, RefusesADriveWithNoDiskAndLeavesTheUserWhereTheyStarted) {
    const std::vector<DosKey> a_root = std::vector<DosKey>{enter} + std::vector<DosKey>(8, backspace) + typed("a:\\");
    RunOptions options{a_root + std::vector<DosKey>{enter, enter, escape}, 0, true};
    options.after_install = "CD > C:\\WHERE.TXT\r\nE:\r\nCD > C:\\WHERE_E.TXT\r\nC:\r\n";
    {
        SCOPED_TRACE("A: with no disk");
        const DosRun r = run_on_floppy(installer(image_of(scene_entries()), true), options);
        EXPECT_EQ(r.errorlevel, run_cancelled);
        ASSERT_EQ(r.waits.size(), 1 + a_root.size() + 2);
        EXPECT_EQ(support::row_text(r.waits[r.waits.size() - 2], 11, 5, 35), "Error: Invalid drive/directory.");
        EXPECT_EQ(text_of(drive() / "WHERE.TXT"), "C:\\\r\n");
        EXPECT_TRUE(floppy->names("/").empty());
    }
    {
        SCOPED_TRACE("too little room on E:");
        config.required_bytes = 3 * 1024 * 1024;
        options.keys = {enter, enter, enter, escape};
        const DosRun r = run_on_floppy(installer(image_of(scene_entries()), true), options);
        EXPECT_EQ(r.errorlevel, run_cancelled);
        EXPECT_EQ(text_of(drive() / "WHERE.TXT"), "C:\\\r\n");
        EXPECT_EQ(text_of(drive() / "WHERE_E.TXT"), "E:\\\r\n");
        EXPECT_EQ(floppy->names("/"), std::vector<std::string>{"::/FILES/"});
    }
}

// After MODE CO40 the run is drawn in 80 x 25 text, screen for screen as
// always, and the 40-column mode is back when it ends.
TEST_F(DosboxFloppy, SwitchesA40ColumnScreenTo80ColumnsAndBack) {
    testkit::write_host_file((drive() / "MODE40.COM").string(), mode40_com());
    testkit::write_host_file((drive() / "VMODE.COM").string(), video_mode_com());
    RunOptions options{{enter, enter, enter}, 0, true};
    options.before_install = "MODE40\r\n";
    options.after_install = "C:\\VMODE > C:\\MODE.BIN\r\n";
    const DosRun r = run_on_floppy(installer(image_of(scene_entries()), true), options);
    EXPECT_EQ(r.errorlevel, run_installed);
    ASSERT_EQ(r.waits.size(), 3u);
    for (const VideoMode mode : r.modes) {
        EXPECT_EQ(mode.mode, 3);
        EXPECT_EQ(mode.columns, 80);
    }
    expect_golden(r, 0, "intro", "the introduction after MODE CO40");
    expect_golden(r, 2, "completion_46", "the completion box after MODE CO40");
    EXPECT_EQ(testkit::read_host_file((drive() / "MODE.BIN").string()), (Bytes{1, 40}));
    EXPECT_EQ(floppy->get("/FILES/PROGRAM.BIN"), scene_entries()[1].data);
}

// Every file and folder of a FAT image below dir, read back with mtools:
// "DOCS/" for a folder; dir is copied out into host.
std::vector<std::string> image_tree(const std::string& image, const std::string& dir, const std::string& host) {
    std::vector<std::string> names;
    fs::create_directories(host);
    if (std::system(("MTOOLS_SKIP_CHECK=1 mcopy -s -n -m -i '" + image + "' ::/" + dir + " '" + host + "/'").c_str()) !=
        0)
        return names;
    const std::string top = host + "/" + dir;
    for (const auto& e : fs::recursive_directory_iterator(top))
        names.push_back(fs::relative(e.path(), top).generic_string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

// A three-level tree with an empty folder and two files of one name in
// two folders, onto a FAT12 floppy image as drive E:: every folder and
// file is there, byte for byte, as mtools reads the image.  (DOSBox 0.74
// writes no dates onto its images; DOSBox-X's test checks them.)
TEST_F(Dosbox, InstallsATreeOntoAFatImage) {
    if (!fat_tools_installed()) SKIP_WITHOUT_PEER("mtools or dosfstools is not installed");
    const std::string image = work.file("fd.img");
    ASSERT_EQ(std::system(("mkfs.fat -C '" + image + "' 1440 >/dev/null").c_str()), 0);
    const testkit::SampleTree tree = testkit::sample_tree();
    testkit::InstallerImage archive;
    archive.entries = tree.entries;
    config = testkit::default_config();
    support::set_config_text(config.destination, "E:\\GAME");
    RunOptions options{{enter, enter, enter}};
    options.mount = "imgmount e " + image + " -t floppy";
    const DosRun r = run(installer(archive), options);
    EXPECT_TRUE(r.finished) << "DOSBox did not end by itself";
    EXPECT_EQ(r.errorlevel, run_installed) << r.console;
    EXPECT_EQ(std::system(("fsck.fat -n '" + image + "' >/dev/null 2>&1").c_str()), 0);
    const std::string copied = work.file("copied");
    EXPECT_EQ(image_tree(image, "GAME", copied),
              (std::vector<std::string>{"DOCS/", "DOCS/MANUAL.TXT", "DOCS/README.TXT", "EMPTY/", "README.TXT", "SOUND/",
                                        "SOUND/MIDI/", "SOUND/MIDI/EXTRA/", "SOUND/MIDI/EXTRA/SOUND.DAT",
                                        "SOUND/MIDI/INTRO.MID", "SOUND/SOUND.DAT"}));
    for (const testkit::TreeFile& f : tree.files)
        EXPECT_EQ(testkit::read_host_file(copied + "/GAME/" + f.path), f.data) << f.path;
}

// DOSBox 0.74 creates a file whose full path has 81 characters and fails
// on 82 (after making every directory, were it asked to): the prompt
// takes the longest destination that leaves room for the longest path
// and refuses one character more before it makes anything.
TEST_F(Dosbox, RefusesADestinationThatMakesPathsTooLong) {
    const std::string fits = "C:\\LEVEL01X\\LEVEL02X\\LEVEL03X\\LEVEL04X\\LEVEL05X\\LEVEL06X\\LEVEL07X\\LA";
    ASSERT_EQ(fits.size() + 1 + 12, 81u);
    const std::vector<Entry> entries = {{"ABCDEFGH.TXT", testkit::text_bytes(500, 3)}};
    config = testkit::default_config();
    support::set_config_text(config.destination, fits + "B");
    DosRun r = run(installer(image_of(entries)), RunOptions{{enter, enter, enter, escape}});
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.errorlevel, run_cancelled);
    EXPECT_EQ(written_files(), std::vector<std::string>{}) << "something was created";

    support::set_config_text(config.destination, fits);
    r = run(installer(image_of(entries)), RunOptions{{enter, enter, enter}});
    EXPECT_EQ(r.errorlevel, run_installed) << r.console;
    EXPECT_EQ(
        testkit::read_host_file(
            (drive() / "LEVEL01X/LEVEL02X/LEVEL03X/LEVEL04X/LEVEL05X/LEVEL06X/LEVEL07X/LA/ABCDEFGH.TXT").string()),
        entries[0].data);
}

}  // namespace
