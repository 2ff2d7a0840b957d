// INSTALL.EXE end to end in DOSBox: installers are made by appending an
// archive behind the real program image, run headless on a mounted host
// directory, and judged by the files they leave, the console text (DOS
// redirection of standard output), the ERRORLEVEL and, with the
// screen-dumping build, the screen at every key wait.
//
// Keys come from KEYS.COM, a few hand-assembled bytes that this file
// writes: it puts the cursor at (12, 20), where the simulated runs start
// it, and pushes its key list into the BIOS keyboard buffer (INT 16h
// AH=05h, at most 15 keys) before the batch file starts the installer.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "installer/run_installer.h"
#include "support/golden_screen.h"
#include "support/installer_image.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

struct DosKey {
    uint8_t character;
    uint8_t scan_code;
};
constexpr DosKey enter{0x0D, 0x1C};
constexpr DosKey escape{0x1B, 0x01};

const std::string exit_line = "Thanks for trying Parvane Lite!\r\n";
const std::string damage_lines = exit_line +
                                 "WARNING: One or more files are DAMAGED.  Please contact the authors at:\r\n"
                                 "Dunmere Development\r\n";

bool dosbox_installed() { return std::system("command -v dosbox >/dev/null 2>&1") == 0; }

// org 100h:
//   mov ah,2 / mov bh,0 / mov dx,130Bh / int 10h    cursor to column 12, row 20
//   mov si,keys
//   next: lodsw / or ax,ax / jz done / mov cx,ax / mov ah,5 / int 16h / jmp next
//   done: mov ax,4C00h / int 21h
//   keys: character, scan code pairs, then 0, 0
Bytes keys_com(const std::vector<DosKey>& keys) {
    Bytes code = {0xB4, 0x02, 0xB7, 0x00, 0xBA, 0x0B, 0x13, 0xCD, 0x10,  //
                  0xBE, 0x1E, 0x01,                                      //
                  0xAD, 0x09, 0xC0, 0x74, 0x08, 0x89, 0xC1, 0xB4, 0x05, 0xCD, 0x16, 0xEB, 0xF3,
                  0xB8, 0x00, 0x4C, 0xCD, 0x21};
    EXPECT_EQ(code.size(), 0x1Eu);
    EXPECT_LE(keys.size(), 15u) << "the BIOS keyboard buffer holds 15 keys";
    for (const DosKey& k : keys) {
        code.push_back(k.character);
        code.push_back(k.scan_code);
    }
    code.push_back(0);
    code.push_back(0);
    return code;
}

// The batch file: keys, the installer with its console captured, then the
// ERRORLEVEL written out (IF ERRORLEVEL n holds for n and above), into
// the root: the installer leaves the current directory at the destination.
std::string run_bat() {
    std::string bat = "@ECHO OFF\r\nKEYS\r\nINSTALL > OUT.TXT\r\n";
    for (int n = 9; n >= 1; --n) bat += "IF ERRORLEVEL " + std::to_string(n) + " GOTO R" + std::to_string(n) + "\r\n";
    bat += "ECHO 0 >C:\\RC.TXT\r\nGOTO END\r\n";
    for (int n = 9; n >= 1; --n)
        bat += ":R" + std::to_string(n) + "\r\nECHO " + std::to_string(n) + " >C:\\RC.TXT\r\nGOTO END\r\n";
    bat += ":END\r\nEXIT\r\n";
    return bat;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct DosRun {
    bool finished = false;  // DOSBox ended on its own before the timeout
    std::string console;    // OUT.TXT
    int errorlevel = -1;
    std::vector<support::Screen> waits;  // screen dumps, in order
};

struct RunOptions {
    std::vector<DosKey> keys;
    int free_megabytes = 0;  // 0: DOSBox's own answer (about 250 MB)
    bool dump_screens = false;
};

class Dosbox : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dosbox_installed()) GTEST_SKIP() << "dosbox is not installed";
        fs::create_directories(drive());
        fs::create_directories(work.file("home"));
    }

    fs::path drive() const { return fs::path(work.path()) / "c"; }

    // The installer program with the archive of image appended, as a
    // building tool makes it.
    static Bytes installer(support::InstallerImage image, bool dump_screens = false) {
        image.program = support::read_host_file(dump_screens ? DOSFX_INSTALL_DUMP_EXE : DOSFX_INSTALL_EXE);
        image.set_config(config);
        return image.bytes();
    }

    DosRun run(const Bytes& installer_file, const RunOptions& options) {
        fs::remove(drive() / "OUT.TXT");
        fs::remove(drive() / "RC.TXT");
        support::write_host_file((drive() / "INSTALL.EXE").string(), installer_file);
        support::write_host_file((drive() / "KEYS.COM").string(), keys_com(options.keys));
        const std::string bat = run_bat();
        support::write_host_file((drive() / "RUN.BAT").string(), Bytes(bat.begin(), bat.end()));

        std::string mount = "mount c " + drive().string();
        if (options.free_megabytes > 0) mount += " -freesize " + std::to_string(options.free_megabytes);
        const std::string command = "cd '" + work.path() + "' && HOME='" + work.file("home") +
                                    "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf '" +
                                    DOSFX_DOSBOX_CONF + "' -c '" + mount + "' -c c: -c RUN.BAT -c exit >'" +
                                    work.file("dosbox.log") + "' 2>&1";
        DosRun result;
        result.finished = std::system(command.c_str()) == 0;
        result.console = read_text(drive() / "OUT.TXT");
        const std::string rc = read_text(drive() / "RC.TXT");
        if (!rc.empty()) result.errorlevel = std::atoi(rc.c_str());
        for (int i = 0; i < 100; ++i) {
            char name[16];
            std::snprintf(name, sizeof(name), "SCREEN%02d.DMP", i);
            const fs::path path = drive() / name;
            if (!fs::exists(path)) break;
            const Bytes dump = support::read_host_file(path.string());
            EXPECT_EQ(dump.size(), 4004u) << name;
            if (dump.size() != 4004u) break;
            support::Screen screen;
            std::copy(dump.begin(), dump.begin() + 4000, screen.cells.begin());
            screen.cursor = support::ScreenCursor{dump[4002] + 1, dump[4003] + 1, dump[4000], dump[4001]};
            result.waits.push_back(screen);
            fs::remove(path);
        }
        return result;
    }

    // Every file below the drive apart from the test's own.
    std::vector<std::string> written_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(drive())) {
            const std::string relative = fs::relative(e.path(), drive()).generic_string();
            if (relative == "INSTALL.EXE" || relative == "KEYS.COM" || relative == "RUN.BAT" ||
                relative == "OUT.TXT" || relative == "RC.TXT")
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

    support::TempDir work;
    static inline InstallerConfig config = support::default_config();
};

// The entries of the simulated whole-run scenes, so that the screens
// behind the dialogs agree with their golden fixtures.
struct Entry {
    std::string name;
    Bytes data;
};
std::vector<Entry> scene_entries() {
    return {{"README.TXT", support::text_bytes(3000, 1)},
            {"PROGRAM.BIN", support::random_bytes(20000, 2)},
            {"EMPTY.DAT", {}}};
}

support::InstallerImage image_of(const std::vector<Entry>& entries) {
    support::InstallerImage image;
    image.entries.clear();
    for (const Entry& e : entries) image.entries.push_back(support::entry_for(e.name, e.data));
    return image;
}

TEST_F(Dosbox, InstallsEveryFileByteForByte) {
    Bytes mixed = support::text_bytes(40000, 7);
    const Bytes noise = support::random_bytes(40000, 8);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    const std::vector<Entry> entries = {
        {"README.TXT", support::text_bytes(3000, 1)},
        {"PROGRAM.BIN", support::random_bytes(20000, 2)},
        {"EMPTY.DAT", {}},
        {"BIG.DAT", mixed},                               // over 64 KB
        {"EDGE.TXT", support::text_bytes(8193, 3)},       // one past a chunk
        {"ONE.TXT", Bytes{'x'}},
    };
    config = support::default_config();
    const DosRun r = run(installer(image_of(entries)), {{enter, enter, enter}});
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.console, exit_line);
    EXPECT_EQ(r.errorlevel, run_installed);
    std::vector<std::string> expected = {"PV-LITE/"};
    for (const Entry& e : entries) {
        expected.push_back("PV-LITE/" + e.name);
        EXPECT_EQ(support::read_host_file((drive() / "PV-LITE" / e.name).string()), e.data) << e.name;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written_files(), expected);
}

TEST_F(Dosbox, EndsWithoutArchiveAndAtEscape) {
    config = support::default_config();
    {
        SCOPED_TRACE("nothing appended");
        const DosRun r = run(support::read_host_file(DOSFX_INSTALL_EXE), {{}});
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

TEST_F(Dosbox, ReportsDamage) {
    config = support::default_config();
    {
        SCOPED_TRACE("a CRC that does not match, stop_on_damage set");
        support::InstallerImage image = image_of(scene_entries());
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
        support::ImageLayout layout;
        support::InstallerImage image = image_of(scene_entries());
        image.program = support::read_host_file(DOSFX_INSTALL_EXE);
        image.set_config(config);
        Bytes file = image.bytes(&layout);
        file[layout.data_offsets[1] + 4 + 500] ^= 0x20;
        const DosRun r = run(file, {{enter, enter, enter}});
        EXPECT_EQ(r.console, damage_lines);
        EXPECT_EQ(r.errorlevel, run_damaged);
        EXPECT_EQ(support::read_host_file((drive() / "PV-LITE" / "README.TXT").string()), scene_entries()[0].data);
        EXPECT_EQ(fs::file_size(drive() / "PV-LITE" / "PROGRAM.BIN"), 20000u);
        EXPECT_TRUE(fs::exists(drive() / "PV-LITE" / "EMPTY.DAT"));
    }
}

TEST_F(Dosbox, RefusesADriveWithoutRoom) {
    config = support::default_config();
    config.required_bytes = 3 * 1024 * 1024;
    // The box, a key, then Esc at the prompt that comes back.
    const DosRun r = run(installer(image_of(scene_entries())), {{enter, enter, enter, escape}, 2});
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.console, exit_line);
    EXPECT_EQ(r.errorlevel, run_cancelled);
    EXPECT_EQ(written_files(), std::vector<std::string>{"PV-LITE/"});
}

// The screen-dumping build at each key wait, against the fixtures that the
// simulated runs produce.
TEST_F(Dosbox, ScreensMatchTheGoldenFixtures) {
    config = support::default_config();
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
        support::InstallerImage image = image_of(scene_entries());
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

}  // namespace
