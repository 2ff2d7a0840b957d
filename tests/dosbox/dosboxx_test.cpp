// INSTALL.EXE end to end in DOSBox-X, the WebAssembly build of the npm
// package `emulators`, run by tests/dosboxx/run_dosboxx.mjs under Node.
// DOSBox-X shows what DOSBox 0.74 cannot: it keeps the dates that INT 21h
// AX=5701h sets on a FAT hard-disk image of its own (IMGMAKE, IMGMOUNT),
// it emulates the 8086 and the 286, and it writes a full disk image as a
// real FAT driver does.  Each run is one batch file; the driver waits for
// the file the batch writes last, then copies the results out.  The tests
// skip where node or the package is missing, except under CI.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dos_programs.h"
#include "installer/run_installer.h"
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

// The ERRORLEVELs of a processor older than the 386 and of a write that
// failed.
constexpr int errorlevel_old_cpu = 6;
constexpr int errorlevel_write_failed = 5;

struct XRun {
    int status = -1;  // the driver's: 0 when the batch got to its end
    std::string log;  // DOSBox-X's output and the driver's messages
    int errorlevel = -1;
    std::string console;  // OUT.TXT
};

class DosboxX : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string missing;
        if (!support::have_program("node"))
            missing = "node is not installed";
        else if (!fs::exists(fs::path(DOSFX_EMULATORS_DIR) / "node_modules/emulators/dist/emulators.js"))
            missing = "the npm package emulators is not in " DOSFX_EMULATORS_DIR " (scripts/install-emulators.sh)";
        if (!missing.empty()) SKIP_WITHOUT_PEER(missing);
        fs::create_directories(in());
    }

    fs::path in() const { return fs::path(work.path()) / "in"; }
    fs::path out() const { return fs::path(work.path()) / "out"; }

    static Bytes installer(testkit::InstallerImage image, const InstallerConfig& config) {
        image.program = testkit::read_host_file(DOSFX_INSTALL_EXE);
        image.set_config(config);
        return image.bytes();
    }

    // Runs batch (RUN.BAT, which then writes DONE.TXT) on the given
    // processor with INSTALL.EXE and KEYS.COM beside it, and fetches
    // OUT.TXT, RC.TXT and the files named.
    XRun run(const Bytes& installer_file, const std::vector<DosKey>& keys, const std::string& batch,
             const std::string& cputype, const std::vector<std::string>& fetch = {}) {
        testkit::write_host_file((in() / "INSTALL.EXE").string(), installer_file);
        testkit::write_host_file((in() / "KEYS.COM").string(), keys_com(keys));
        const std::string bat = "@ECHO OFF\r\n" + batch + "ECHO done >DONE.TXT\r\n";
        testkit::write_host_file((in() / "RUN.BAT").string(), Bytes(bat.begin(), bat.end()));
        std::string conf = text_of(DOSFX_DOSBOXX_CONF);
        conf.replace(conf.find("@CPUTYPE@"), 9, cputype);
        std::ofstream(work.file("dosbox.conf")) << conf;
        fs::remove_all(out());
        std::string command = "node '" DOSFX_DOSBOXX_DRIVER "' --modules '" DOSFX_EMULATORS_DIR "' --conf '" +
                              work.file("dosbox.conf") + "' --work '" + work.path() +
                              "' --done DONE.TXT --fetch OUT.TXT --fetch RC.TXT --timeout 150";
        for (const std::string& name : fetch) command += " --fetch " + name;
        XRun r;
        const std::string log = work.file("driver.log");
        // The WebAssembly emulator itself traps now and then (the driver's
        // status 3), whatever the DOS programs do: such a run is made again.
        for (int attempt = 0; attempt < 3 && (attempt == 0 || r.status == 3); ++attempt) {
            fs::remove_all(out());
            const int status = std::system((command + " >'" + log + "' 2>&1").c_str());
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        r.log = text_of(log);
        if (r.log.size() > 4000) r.log = "..." + r.log.substr(r.log.size() - 4000);
        r.console = text_of(out() / "OUT.TXT");
        const std::string rc = text_of(out() / "RC.TXT");
        if (!rc.empty()) r.errorlevel = std::atoi(rc.c_str());
        return r;
    }

    testkit::TempDir work;
};

testkit::InstallerImage image_of(const std::vector<testkit::ImageEntry>& entries) {
    testkit::InstallerImage image;
    image.entries = entries;
    return image;
}

std::vector<testkit::ImageEntry> small_entries() {
    return {testkit::entry_for("README.TXT", testkit::text_bytes(3000, 1)),
            testkit::entry_for("PROGRAM.BIN", testkit::random_bytes(20000, 2))};
}

// On an 8086 and on a 286 the start refuses at once with one line on the
// console (redirected here): the screen, taken before and after, stays
// exactly as it was, and nothing is installed.
TEST_F(DosboxX, RefusesProcessorsBeforeThe386) {
    const Bytes file = installer(image_of(small_entries()), testkit::default_config());
    testkit::write_host_file((in() / "SCREEN.COM").string(), screen_com());
    for (const char* cputype : {"8086", "286"}) {
        SCOPED_TRACE(cputype);
        const std::string batch = "KEYS\r\nSCREEN > BEFORE.BIN\r\n" + install_lines() + "SCREEN > AFTER.BIN\r\n";
        const XRun r = run(file, {enter, enter, enter}, batch, cputype, {"BEFORE.BIN", "AFTER.BIN"});
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_EQ(r.console, "This installer needs an 80386 or later processor.\r\n");
        EXPECT_EQ(r.errorlevel, errorlevel_old_cpu);
        const Bytes before = testkit::read_host_file((out() / "BEFORE.BIN").string());
        EXPECT_EQ(before.size(), 4000u);
        EXPECT_EQ(testkit::read_host_file((out() / "AFTER.BIN").string()), before) << "the screen changed";
        EXPECT_EQ(text_of(out() / "FILES.TXT").find("PV-LITE"), std::string::npos) << "a folder was made";
    }
}

// A stream whose matches reach back before its first byte, behind an
// entry of noise: every entry's window starts as blanks, so the file holds
// what lhasa decodes from the stream (decoding_paths_test), as in DOSBox.
TEST_F(DosboxX, MatchesBeforeAnEntrysStartCopyBlanks) {
    const testkit::ReachingStream reaching = testkit::stream_reaching_before_start();
    const std::vector<testkit::ImageEntry> entries = {
        testkit::entry_for("NOISE.BIN", testkit::random_bytes(9000, 5)),
        testkit::entry_for("REACH.TXT", reaching.decoded, reaching.stream)};
    const std::string batch =
        "KEYS\r\n" + install_lines() + "C:\r\nCD \\\r\nCOPY C:\\PV-LITE\\REACH.TXT C:\\REACH.TXT\r\n";
    const XRun r = run(installer(image_of(entries), testkit::default_config()), {enter, enter, enter}, batch, "386",
                       {"REACH.TXT"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.errorlevel, run_installed);
    EXPECT_TRUE(testkit::read_host_file((out() / "REACH.TXT").string()) == reaching.decoded);
}

// The dates and times of the records, set with INT 21h AX=5701h, as
// mtools reads them back from DOSBox-X's FAT image (the partition lies at
// sector 16).
TEST_F(DosboxX, KeepsFileDatesOnAFatImage) {
    struct Stamp {
        const char* name;
        uint16_t date, time;
        const char* shown;  // as mdir shows it
    };
    const Stamp stamps[] = {
        {"README.TXT", (1994 - 1980) << 9 | 7 << 5 | 15, 13 << 11 | 45 << 5 | 30 / 2, "1994-07-15  13:45"},
        {"PROGRAM.BIN", (2023 - 1980) << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 58 / 2, "2023-12-31  23:59"},
        {"OLD.DAT", (1980 - 1980) << 9 | 1 << 5 | 1, 0, "1980-01-01   0:00"},
    };
    std::vector<testkit::ImageEntry> entries;
    for (const Stamp& s : stamps) {
        entries.push_back(testkit::entry_for(s.name, testkit::text_bytes(1000, s.date)));
        entries.back().file_date = s.date;
        entries.back().file_time = s.time;
    }
    InstallerConfig config = testkit::default_config();
    support::set_config_text(config.destination, "D:\\PV-LITE");
    const std::string batch =
        "IMGMAKE HD.IMG -t hd -size 8\r\nIMGMOUNT D HD.IMG\r\nKEYS\r\n" + install_lines() + "C:\r\nCD \\\r\n";
    // The image stays mounted: its sectors are written through to HD.IMG,
    // and IMGMOUNT -u often makes the WebAssembly emulator trap.
    const XRun r = run(installer(image_of(entries), config), {enter, enter, enter}, batch, "386", {"HD.IMG"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.errorlevel, run_installed);
    const std::string image = (out() / "HD.IMG").string();
    ASSERT_TRUE(fs::exists(image)) << r.log;
    const std::string listing = output_of("MTOOLS_SKIP_CHECK=1 mdir -i '" + image + "@@8192' ::/PV-LITE 2>&1");
    for (const Stamp& s : stamps) {
        SCOPED_TRACE(s.name);
        const std::string name = s.name;
        const std::string base = name.substr(0, name.find('.'));
        const std::string extension = name.substr(name.find('.') + 1);
        const std::regex line("(^|\\n)" + base + " +" + extension + " +[0-9]+ +" + s.shown + " *(\\n|$)");
        EXPECT_TRUE(std::regex_search(listing, line)) << listing;
    }
}

// A 360 KB floppy image (mkfs.fat) as drive E: (the installer makes no
// directories on A: or B:) that fills up in the third of three files: the
// run stops there with ERRORLEVEL 5, the image stays a sound FAT12 file
// system, and the files written before read back intact.
TEST_F(DosboxX, StopsOnAFullDisk) {
    if (!support::have_program("mkfs.fat") || !support::have_program("fsck.fat") || !support::have_program("mcopy"))
        SKIP_WITHOUT_PEER("dosfstools or mtools is not installed");
    const std::vector<std::pair<std::string, Bytes>> files = {{"ONE.DAT", testkit::random_bytes(150000, 11)},
                                                              {"TWO.DAT", testkit::random_bytes(150000, 12)},
                                                              {"THREE.DAT", testkit::random_bytes(150000, 13)}};
    std::vector<testkit::ImageEntry> entries;
    for (const auto& [name, data] : files) entries.push_back(testkit::entry_for(name, data));
    InstallerConfig config = testkit::default_config();
    support::set_config_text(config.destination, "E:\\FILES");
    config.required_bytes = 0;
    ASSERT_EQ(std::system(("mkfs.fat -C '" + (in() / "FD.IMG").string() + "' 360 >/dev/null").c_str()), 0);
    const std::string batch =
        "IMGMOUNT E FD.IMG -t floppy\r\nKEYS\r\n" + install_lines() + "C:\r\nCD \\\r\nIMGMOUNT -u E\r\n";
    const XRun r = run(installer(image_of(entries), config), {enter, enter, enter, enter}, batch, "386", {"FD.IMG"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.errorlevel, errorlevel_write_failed);
    const std::string image = (out() / "FD.IMG").string();
    ASSERT_TRUE(fs::exists(image)) << r.log;
    const std::string fsck = output_of("fsck.fat -n '" + image + "' 2>&1; echo status $?");
    EXPECT_NE(fsck.find("status 0"), std::string::npos) << fsck;
    for (int i = 0; i < 2; ++i) {
        const auto& [name, data] = files[i];
        const std::string copy = work.file(name);
        const std::string mcopy =
            "MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + image + "' ::/FILES/" + name + " '" + copy + "'";
        ASSERT_EQ(std::system(mcopy.c_str()), 0) << name;
        EXPECT_EQ(testkit::read_host_file(copy), data) << name;
    }
}

// A three-level tree with an empty folder and two files of one name in
// two folders, onto DOSBox-X's FAT hard-disk image: mtools reads every
// folder and file back, byte for byte, each file with its record's date.
TEST_F(DosboxX, InstallsATreeOntoAFatImageWithItsDates) {
    if (!support::have_program("mcopy")) SKIP_WITHOUT_PEER("mtools is not installed");
    const testkit::SampleTree tree = testkit::sample_tree();
    InstallerConfig config = testkit::default_config();
    support::set_config_text(config.destination, "D:\\GAME");
    const std::string batch =
        "IMGMAKE HD.IMG -t hd -size 8\r\nIMGMOUNT D HD.IMG\r\nKEYS\r\n" + install_lines() + "C:\r\nCD \\\r\n";
    const XRun r = run(installer(image_of(tree.entries), config), {enter, enter, enter}, batch, "386", {"HD.IMG"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.errorlevel, run_installed) << r.console;
    const std::string image = (out() / "HD.IMG").string() + "@@8192";
    const std::string copied = work.file("copied");
    fs::create_directories(copied);
    ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mcopy -s -n -m -i '" + image + "' ::/GAME '" + copied + "/'").c_str()),
              0);
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(copied + "/GAME"))
        names.push_back(fs::relative(e.path(), copied + "/GAME").generic_string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"DOCS/", "DOCS/MANUAL.TXT", "DOCS/README.TXT", "EMPTY/", "README.TXT", "SOUND/",
                                        "SOUND/MIDI/", "SOUND/MIDI/EXTRA/", "SOUND/MIDI/EXTRA/SOUND.DAT",
                                        "SOUND/MIDI/INTRO.MID", "SOUND/SOUND.DAT"}));
    std::size_t file = 0;
    for (const testkit::ImageEntry& e : tree.entries) {
        if (!e.has_data) continue;
        const testkit::TreeFile& f = tree.files[file++];
        SCOPED_TRACE(f.path);
        EXPECT_EQ(testkit::read_host_file(copied + "/GAME/" + f.path), f.data);
        // mcopy -m gives the copy the image's date and time.
        EXPECT_EQ(support::dos_stamp_of(copied + "/GAME/" + f.path), (support::DosStamp{e.file_time, e.file_date}));
    }
}

// DOSBox-X takes paths that DOSBox 0.74 refuses (the batch makes an
// 82-character one after the run); the prompt keeps to 0.74's limit there
// as well, and makes nothing.
TEST_F(DosboxX, RefusesADestinationThatMakesPathsTooLong) {
    const std::string too_long = "C:\\LEVEL01X\\LEVEL02X\\LEVEL03X\\LEVEL04X\\LEVEL05X\\LEVEL06X\\LEVEL07X\\LAB";
    ASSERT_EQ(too_long.size() + 1 + 12, 82u);
    InstallerConfig config = testkit::default_config();
    support::set_config_text(config.destination, too_long);
    std::string make_it;
    for (std::size_t i = 3; i <= too_long.size(); ++i)
        if (i == too_long.size() || too_long[i] == '\\') make_it += "MD " + too_long.substr(0, i) + "\r\n";
    const std::string batch = "KEYS\r\n" + install_lines() +
                              "C:\r\nIF EXIST C:\\LEVEL01X\\NUL ECHO made>C:\\MADE.TXT\r\n"
                              "IF NOT EXIST C:\\LEVEL01X\\NUL ECHO none>C:\\MADE.TXT\r\n" +
                              make_it + "ECHO x>" + too_long + "\\ABCDEFGH.TXT\r\n" + "IF EXIST " + too_long +
                              "\\ABCDEFGH.TXT ECHO yes>C:\\LONG.TXT\r\n";
    const std::vector<testkit::ImageEntry> entries = {testkit::entry_for("ABCDEFGH.TXT", testkit::text_bytes(100, 1))};
    const XRun r = run(installer(image_of(entries), config), {enter, enter, enter, escape}, batch, "386",
                       {"MADE.TXT", "LONG.TXT"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.errorlevel, run_cancelled);
    EXPECT_EQ(text_of(out() / "MADE.TXT"), "none\r\n");
    EXPECT_EQ(text_of(out() / "LONG.TXT"), "yes\r\n") << "DOSBox-X refuses an 82-character path too";
}

}  // namespace
