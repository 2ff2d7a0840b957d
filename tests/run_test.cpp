// Whole runs of the interactive installer on the simulated backend: an
// installer file with an appended archive, drives on scratch directories,
// scripted keys, and the screens, files, dates, current drive and
// directory, console text and cursor that each run leaves.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "installer/installer_config.h"
#include "installer/run_installer.h"
#include "platform/host/host_platform.h"
#include "platform/sim/sim_platform.h"
#include "support/golden_screen.h"
#include "support/run_scene.h"
#include "testkit/installer_image.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using support::Screen;

namespace {

// What a run prints on the console after it gives back the screen. play compares the whole output
// byte for byte, line ends included: no_data_line ends in a bare \n and the others in \r\n. The
// longer messages are built on exit_line because the exit message comes first in them.
const std::string exit_line = "Thanks for trying Parvane Lite!\r\n";
const std::string damage_lines = exit_line +
                                 "WARNING: One or more files are DAMAGED.  Please contact the authors at:\r\n"
                                 "Dunmere Development\r\n";
const std::string no_data_line = "Error: SFX has no data!\n";
const std::string no_memory_line = "Error: Not enough memory to run the installer.\r\n";

// The cursor as the user's DOS prompt left it: an unusual shape, so that
// a run that resets it to 6-7 shows, and a position away from the corner.
constexpr BiosCursor start_cursor{1, 12, 11, 19};

// The 73-character destination that leaves room for the prompt's
// backslash, seven levels of eight characters and one of seven.
const std::string longest_destination =
    "C:\\LEVEL01X\\LEVEL02X\\LEVEL03X\\LEVEL04X\\LEVEL05X\\LEVEL06X\\LEVEL07X\\LAST073";
// The longest destination that leaves room for a 12-character name: DOS
// creates files whose full path has at most 81 characters.
const std::string longest_fitting_destination =
    "C:\\LEVEL01X\\LEVEL02X\\LEVEL03X\\LEVEL04X\\LEVEL05X\\LEVEL06X\\LEVEL07X\\LA";

// The world of one scenario: drive directories, the installer file's contents and what they should
// unpack to. entries[i] of image belongs to data[i], so whoever inserts, erases or clears in one
// vector must do the same in the other, or expect_entry compares a file with the wrong bytes.
struct Scene {
    testkit::TempDir top;     // the drives: a/, c/, d/
    testkit::TempDir source;  // the installer file
    testkit::InstallerImage image;
    std::vector<Bytes> data;                   // what each entry of image unpacks to
    // For files that image cannot describe, such as one with no archive or with a piece cut out.
    // When set, play writes these bytes and ignores image.
    std::optional<Bytes> raw;                  // the installer file instead of image's bytes
    std::string own_path = "Z:\\INSTALL.EXE";  // as DOS hands it over; Z: is source
    // Applied by play around run_installer alone; the installer file itself is written before it
    // takes effect.
    std::optional<rlim_t> file_size_limit;

    // The three entries differ in what they exercise: README.TXT is small, PROGRAM.BIN is random
    // and larger than the 10,000-byte limit some scenarios set, and EMPTY.DAT has no data. The
    // constructor makes a directory for A: too, but only a scenario that maps it gives the run
    // such a drive.
    Scene() {
        for (const char* d : {"a", "c", "d"}) fs::create_directories(top.file(d));
        image.entries.clear();
        add("README.TXT", testkit::text_bytes(3000, 1), 0x0800, 0x1905);      // 1992-08-05 01:00:00
        add("PROGRAM.BIN", testkit::random_bytes(20000, 2), 0x6B2E, 0x1CCF);  // 1994-06-15 13:25:28
        add("EMPTY.DAT", {}, 0x0000, 0x0021);                                 // 1980-01-01 00:00:00
    }
    // time comes before date. Hours are in the top five bits, then six for minutes and five for
    // seconds halved: 0x6B2E is 13, 25 and 14, thus 13:25:28.
    void add(const std::string& name, const Bytes& bytes, uint16_t time, uint16_t date) {
        testkit::ImageEntry entry = testkit::entry_for(name, bytes);
        entry.file_time = time;
        entry.file_date = date;
        image.entries.push_back(entry);
        data.push_back(bytes);
    }
    // Throws on an unknown name, so a misspelt entry in a scenario stops the test at once and does
    // not become an index out of range.
    std::size_t index_of(const std::string& name) const {
        for (std::size_t i = 0; i < image.entries.size(); ++i)
            if (image.entries[i].name == name) return i;
        throw std::invalid_argument("no entry " + name);
    }
    // Takes a path such as "c/PV-LITE/README.TXT", with the drive as its first directory, and
    // gives the path on the host.
    std::string host(const std::string& below_top) const { return top.file(below_top); }
};

// What play hands to a scenario's check after the run has ended.
struct Outcome {
    // The starting value run_installed is replaced by what run_installer returns before anything
    // reads it.
    RunResult result = run_installed;
    std::vector<Screen> waits;  // the screen at every key the run waited for
};

// Whether a file is expected to carry its record's date and time; not_record is for a file that
// was written but not stamped.
enum class Stamp { record, not_record };

// The entry's file below dir: its bytes, and whether it has the record's date.
void expect_entry(const Scene& s, const std::string& dir, const std::string& name, Stamp stamp = Stamp::record) {
    // i finds both halves of the expectation, the bytes in data and the stamp in the record. The
    // ASSERT below leaves only this function, so the scenario's other checks still run when one
    // file is missing.
    SCOPED_TRACE(dir + "/" + name);
    const std::size_t i = s.index_of(name);
    const std::string path = s.host(dir + "/" + name);
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(testkit::read_host_file(path), s.data[i]);
    const support::DosStamp record{s.image.entries[i].file_time, s.image.entries[i].file_date};
    if (stamp == Stamp::record)
        EXPECT_EQ(support::dos_stamp_of(path), record);
    else
        EXPECT_NE(support::dos_stamp_of(path), record);
}

// Goes by the entries as the scenario left them, so added and replaced ones are covered without
// being named here.
void expect_all_entries(const Scene& s, const std::string& dir) {
    for (const testkit::ImageEntry& e : s.image.entries) expect_entry(s, dir, e.name);
}

// The tree of a full installation into dir ("c/PV-LITE", or a drive root).
std::vector<std::string> installed(const std::string& dir, std::vector<std::string> more = {}) {
    // "c/PV-LITE" has a slash and is therefore listed as a directory of its own; a root such as
    // "c" is not, because tree_of leaves the roots out. Levels in between are not derived: for
    // c/A/B/C the caller passes "c/A/" and "c/A/B/" in more.
    std::vector<std::string> tree = more;
    if (dir.find('/') != std::string::npos) tree.push_back(dir + "/");
    for (const char* name : {"README.TXT", "PROGRAM.BIN", "EMPTY.DAT"}) tree.push_back(dir + "/" + name);
    return tree;
}

// Every file and directory below the drive roots, directories with a slash.
std::vector<std::string> tree_of(const Scene& s) {
    // Paths are relative to the common parent of the drives, so "c/PV-LITE/" stands for
    // C:\PV-LITE. A name of one character is a drive root and is skipped, while something beside
    // the roots, such as "elsewhere", is listed. Sorting removes the iterator's unspecified order.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(s.top.path())) {
        const std::string name = fs::relative(entry.path(), s.top.path()).string();
        if (name.size() == 1) continue;
        names.push_back(entry.is_directory() ? name + "/" : name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the completion box of an empty done_message, which covers only
// columns 35 to 44, leaves visible of the panel's name and number fields.
std::string panel_entry(const Screen& screen) {
    // Takes five columns of the name and two of the number: PROGRAM.BIN as the second entry reads
    // "PROGR#2 ". The # marks the join between the two fields.
    return support::row_text(screen, 9, 30, 34) + "#" + support::row_text(screen, 12, 30, 31);
}

// Used by scenarios that read the panel at the last key: a box with a longer message would cover
// the fields panel_entry looks at.
void no_done_message() { support::set_config_text(installer_config.done_message, ""); }

// A file that a user has had for a while: "old", dated 2000-01-01 12:00
// (through the platform, as DOS would date it).
const support::DosStamp old_stamp{12 << 11, (2000 - 1980) << 9 | 1 << 5 | 1};
// Drives must be mapped first, because the stamp is set through the platform by DOS path. play
// maps them before it calls arrange, so a scenario can call this from there.
void old_file(const Scene& s, const std::string& below_top) {
    const std::string path = s.host(below_top);
    fs::create_directories(fs::path(path).parent_path());
    testkit::write_host_file(path, {'o', 'l', 'd'});
    // Turns "c/PV-LITE/README.TXT" into "C:\PV-LITE\README.TXT": first the slashes, then the
    // drive's letter in upper case with a colon behind it.
    std::string dos_path = below_top;
    std::replace(dos_path.begin(), dos_path.end(), '/', '\\');
    dos_path = static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0]))) + (":" + dos_path.substr(1));
    const FileHandle handle = open_file(dos_path.c_str());
    ASSERT_NE(handle, no_handle) << dos_path;
    // Set after the content was written, since writing would give the file the present time. A
    // date of 2000 is one that no record in these scenarios has, so expect_old_file can tell an
    // untouched file from a replaced one.
    EXPECT_TRUE(set_file_stamp(handle, old_stamp.time, old_stamp.date));
    close_file(handle);
}
// The old file as it was, content and date.
void expect_old_file(const Scene& s, const std::string& below_top) {
    SCOPED_TRACE(below_top);
    // Content alone would not show a file that was opened, left alone and stamped anew; the date
    // catches that.
    const std::string path = s.host(below_top);
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(testkit::read_host_file(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(support::dos_stamp_of(path), old_stamp);
}

// One row of a test's table: how the world is set up, the keys, and what the run must leave. Every
// field from result to destination is checked in every scenario, even where the name speaks of
// something else.
struct Scenario {
    const char* name;
    // Called after the configuration is back to its defaults and the drives are mapped, but before
    // the installer file is written. Changes to image and raw therefore reach the file, and
    // changes to installer_config are in force for the run. It may be null.
    std::function<void(Scene&)> arrange;
    // Read by push_script: <Name> is a key, <Bs*10> the same key ten times, and other characters
    // stand for themselves. The run has to use up the script exactly.
    std::string keys;
    RunResult result;
    std::string console;
    std::vector<std::string> tree;                          // everything below the drive roots afterwards
    std::string current;                                    // where "X" leads: the current drive and its directory
    std::string destination;                                // installer_config's text afterwards
    std::vector<std::pair<int, const char*>> goldens = {};  // the key (from the end when negative) and its fixture
    // Extra checks, made last, while the scratch directories still exist.
    std::function<void(const Scene&, const Outcome&)> check = nullptr;
};

// Each test in this fixture is a table of scenarios given to play one after another, and play sets
// everything up again for each of them.
class Run : public ::testing::Test {
  protected:
    // The simulated machine, the pending scan code and installer_config outlive a test, so
    // whatever an earlier test left has to go before this one starts.
    void SetUp() override {
        sim::reset();
        support::drain_pending_scan_code();
        support::restore_default_config();
    }
    // The drive mappings point into scratch directories that are already deleted by now; the reset
    // keeps them from reaching a later test.
    void TearDown() override { sim::reset(); }

    // Drives C: and D: mapped with room to spare, D: current; the
    // scenario arranges the rest, then the run.
    void play(const Scenario& scenario) {
        SCOPED_TRACE(scenario.name);
        // Repeats what SetUp does, because a single test plays many scenarios and each may change
        // drives, keys and configuration.
        sim::reset();
        support::drain_pending_scan_code();
        support::restore_default_config();
        // Lives until play returns, so its directories are still there for the tree, the goldens
        // and check.
        Scene scene;
        ASSERT_TRUE(host::map_drive('C', scene.host("c")));
        ASSERT_TRUE(host::map_drive('D', scene.host("d")));
        // The default own_path is Z:\INSTALL.EXE, and this mapping is what leads it to the file
        // written below.
        ASSERT_TRUE(host::map_drive('Z', scene.source.path()));
        // 64 * 65,535 * 512 is 2,147,450,880 bytes, just under 2 GiB, so space decides nothing
        // unless a scenario sets its own figure.
        sim::set_free_space('C', 64, 65535, 512);
        sim::set_free_space('D', 64, 65535, 512);
        // With D: current at the start, a completed run to C: can be told from a cancelled one by
        // where "X" leads afterwards: "c/PV-LITE/X" or "d/X".
        ASSERT_TRUE(host::select_drive('D'));
        if (scenario.arrange) scenario.arrange(scene);
        // After arrange, so that altered CRCs, counts and added entries are in the file.
        testkit::write_host_file(scene.source.file("INSTALL.EXE"), scene.raw ? *scene.raw : scene.image.bytes());

        // Random cells from a fixed seed: a single one that the run fails to put back shows up in
        // the comparison, which a blank screen could hide. They are put in place after arrange,
        // because a scenario may change the video mode there.
        Screen user;
        std::mt19937 random(99);
        for (uint8_t& byte : user.cells) byte = static_cast<uint8_t>(random());
        sim::set_screen(user.cells.data());
        sim::set_cursor(start_cursor);
        support::push_script(scenario.keys);

        Outcome outcome;
        {
            // The recorder is confined to this block and sees the waits of run_installer only; its
            // screens are copied out before it goes.
            support::KeyWaitRecorder recorder;
            rlimit old_limit{};
            void (*old_handler)(int) = nullptr;
            // Past RLIMIT_FSIZE the system sends SIGXFSZ, whose default action would end the test
            // program. With the signal ignored, a write that starts below the limit comes up short
            // and one at the limit fails. Only the soft limit is lowered, so that it can be raised
            // again afterwards.
            if (scene.file_size_limit) {
                ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
                old_handler = std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit = old_limit;
                limit.rlim_cur = *scene.file_size_limit;
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
            }
            outcome.result = run_installer(scene.own_path.c_str());
            // Put back before any check runs, because the limit holds for the whole process and
            // would also cut short other files it writes.
            if (scene.file_size_limit) {
                setrlimit(RLIMIT_FSIZE, &old_limit);
                std::signal(SIGXFSZ, old_handler);
            }
            outcome.waits = recorder.screens();
        }

        EXPECT_EQ(outcome.result, scenario.result);
        EXPECT_EQ(sim::take_console_output(), scenario.console);
        // Together these two demand a script of the exact length: the first fails when the run
        // ends too early, the second when it asks for one key too many.
        EXPECT_EQ(sim::keys_left(), 0u) << "keys left unread";
        EXPECT_FALSE(sim::script_ran_out()) << "the run waited for more keys";
        // The user's screen comes back; the cursor stands where it stood,
        // with the normal shape unless the run stopped before hiding it.
        EXPECT_EQ(support::screen_difference(user, support::current_screen()), "");
        const BiosCursor cursor = sim::cursor();
        EXPECT_EQ(cursor.column, start_cursor.column);
        EXPECT_EQ(cursor.row, start_cursor.row);
        // Without an archive or without memory the run ends before it touches the cursor, so the
        // user's unusual shape 11-19 must survive. Every other run leaves 6-7.
        const bool stopped_early = scenario.result == run_no_archive || scenario.result == run_no_memory;
        EXPECT_EQ(cursor.shape_start, stopped_early ? start_cursor.shape_start : 6);
        EXPECT_EQ(cursor.shape_end, stopped_early ? start_cursor.shape_end : 7);

        // tree_of returns sorted names, so a scenario may list its tree in whatever order reads
        // best.
        std::vector<std::string> expected_tree = scenario.tree;
        std::sort(expected_tree.begin(), expected_tree.end());
        EXPECT_EQ(tree_of(scene), expected_tree);
        // "X" has neither drive nor directory, so the host path it resolves to shows the current
        // drive and that drive's current directory in one comparison.
        EXPECT_EQ(host::host_path_of("X"), scene.host(scenario.current));
        // The prompt writes the edited text back: "C:\PV-LITE" stays as it was when the user
        // leaves at the introduction and has a backslash behind it once Enter has led to the
        // prompt.
        EXPECT_STREQ(installer_config.destination.text, scenario.destination.c_str());

        for (const auto& [key, golden] : scenario.goldens) {
            // -1 is the last wait and -2 the one before it: with four waits, -2 gives index 2.
            // Counting from the end spares a scenario from counting its editing keys.
            const int index = key < 0 ? static_cast<int>(outcome.waits.size()) + key : key;
            // A run that waited less often than expected fails here, before the index is used.
            ASSERT_TRUE(index >= 0 && index < static_cast<int>(outcome.waits.size())) << golden;
            EXPECT_GOLDEN_SCREEN(golden, outcome.waits[static_cast<std::size_t>(index)],
                                 std::string("Run \"") + scenario.name + "\", while it waits for key " +
                                     std::to_string(index + 1) + " of the script " + scenario.keys + ".");
        }
        if (scenario.check) scenario.check(scene, outcome);
    }
};

// Appends the filler until the text is long enough, then cuts it. For "All done." and 69 the
// length goes 9, 22, 35, 48, 61, 74 and is then cut to 69.
std::string text_of_length(const std::string& start, std::size_t length) {
    std::string text = start;
    while (text.size() < length) text += " Parvane Lite";
    text.resize(length);
    return text;
}

// The plain path takes three keys: one leaves the introduction, one accepts the destination and
// one closes the completion box. So waits[0] is the introduction, waits[1] the prompt and waits[2]
// the box.
TEST_F(Run, GoesFromIntroductionToPromptToCompletion) {
    const Scenario scenarios[] = {
        {"Esc at the introduction",
         nullptr,
         "<Esc>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         "C:\\PV-LITE",
         {{0, "intro"}}},
        {"Esc at the prompt",
         nullptr,
         "<Enter><Esc>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         "C:\\PV-LITE\\",
         {{1, "destination_prompt"}},
         [](const Scene&, const Outcome& o) {
             // The introduction fills the whole screen, so the wait at index 0 must equal
             // intro_screen cell for cell: 80 * 25 cells of two bytes make 4,000.
             const Screen& intro = o.waits[0];
             EXPECT_EQ(intro.cursor->shape_start, 32);  // hidden from the introduction on
             EXPECT_EQ(0, std::memcmp(intro.cells.data(), installer_config.intro_screen, 4000));
         }},
        {"Esc at the prompt leaves an existing default as it was, not current",
         [](Scene& s) { fs::create_directories(s.host("c/PV-LITE")); },
         "<Enter><Esc>",
         run_cancelled,
         exit_line,
         {"c/PV-LITE/"},
         "d/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) { EXPECT_EQ(host::host_path_of("C:X"), s.host("c/X")); }},
        {"Ctrl-C (or Ctrl-Break) at the introduction leaves as Esc does",
         nullptr,
         "<0x2E03>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         "C:\\PV-LITE"},
        {"and at the prompt", nullptr, "<Enter><0x2E03>", run_cancelled, exit_line, {}, "d/X", "C:\\PV-LITE\\"},
        {"the default accepted and created",
         nullptr,
         "<Enter><Enter><Enter>",
         run_installed,
         exit_line,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {{2, "completion_46"}},
         [](const Scene& s, const Outcome&) { expect_all_entries(s, "c/PV-LITE"); }},
        {"an empty last entry leaves the bar empty and the percentage before it",
         [](Scene&) { no_done_message(); },
         "<Enter><Enter><Enter>",
         run_installed,
         exit_line,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene&, const Outcome& o) {
             // EMPTY.DAT is already named as entry 3, but with no data there is no progress to
             // draw: the percentage is still the one left by PROGRAM.BIN, and the bar's 21 cells
             // are all in the light shade of an empty bar.
             EXPECT_EQ(panel_entry(o.waits[2]), "EMPTY#3 ");
             EXPECT_EQ(support::row_text(o.waits[2], 10, 30, 31), "99");
             EXPECT_EQ(support::row_text(o.waits[2], 10, 45, 65), std::string(21, '\xB0'));
         }},
        {"a custom introduction is shown unchanged",
         [](Scene&) {
             // Random bytes from a fixed seed cover characters and attributes that an ordinary
             // screen would not use. The check compares with installer_config itself, so the run
             // must neither alter the array nor translate anything on its way to the screen.
             std::mt19937 random(5);
             for (uint8_t& byte : installer_config.intro_screen) byte = static_cast<uint8_t>(random());
         },
         "<F1><Esc>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene&, const Outcome& o) {
             EXPECT_EQ(0, std::memcmp(o.waits[0].cells.data(), installer_config.intro_screen, 4000));
         }},
        {"an odd title loses the half column",
         [](Scene&) { support::set_config_text(installer_config.title, " Parvane Lite version 1.0b "); },
         "<Enter><Esc>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene&, const Outcome& o) {
             // The fixture is a progress screen and waits[1] is the prompt, so the two are
             // compared only in the top two and bottom two rows, not where their panels lie.
             std::ifstream in(support::golden_path("progress_screen_odd_title"));
             std::stringstream text;
             text << in.rdbuf();
             const auto golden = support::parse_screen(text.str(), nullptr);
             ASSERT_TRUE(golden.has_value());
             for (int row : {1, 2, 24, 25})
                 for (int c = 1; c <= 80; ++c) {
                     // Rows and columns count from 1 and a cell is two bytes, the character and
                     // then its attribute: column 1 of row 2 is at ((2 - 1) * 80 + 0) * 2 = 160.
                     const std::size_t at = static_cast<std::size_t>(((row - 1) * 80 + c - 1) * 2);
                     EXPECT_EQ(o.waits[1].cells[at], golden->cells[at]) << c << "," << row;
                     EXPECT_EQ(o.waits[1].cells[at + 1], golden->cells[at + 1]) << c << "," << row;
                 }
         }},
        {"a 69-character done_message",
         [](Scene& s) {
             // A count of 0 skips the extraction, although the image still has its three records,
             // and leads straight to the completion box over an unused panel. The destination is
             // still created.
             s.image.entry_count = 0;
             support::set_config_text(installer_config.done_message, text_of_length("All done.", 69));
         },
         "<Enter><Enter><Enter>",
         run_installed,
         exit_line,
         {"c/PV-LITE/"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {{-1, "completion_69"}}},
        {"a done_message with no NUL in its field (a record that build did not make) is cut to the 69 that fit",
         [](Scene& s) {
             s.image.entry_count = 0;
             // 69 + 6 characters fill the 75 bytes of the field and leave no place for a NUL.
             // memcpy is needed because the state is one that setting a text in the normal way is
             // not meant to produce. The same golden as in the scenario before shows that EXTRA!
             // does not appear.
             const std::string text = text_of_length("All done.", 69) + "EXTRA!";
             std::memcpy(installer_config.done_message.text, text.data(), sizeof(ConfigText));
         },
         "<Enter><Enter><Enter>",
         run_installed,
         exit_line,
         {"c/PV-LITE/"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {{-1, "completion_69"}}},
        {"an empty done_message",
         [](Scene& s) {
             // The shortest possible message, which gives the box its smallest width.
             s.image.entry_count = 0;
             support::set_config_text(installer_config.done_message, "");
         },
         "<Enter><Enter><Enter>",
         run_installed,
         exit_line,
         {"c/PV-LITE/"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {{-1, "completion_0"}}},
    };
    for (const Scenario& s : scenarios) play(s);
}

// The prompt either accepts a destination, creating its missing levels, or shows a box and asks
// again with the text still in the field. <Bs*10> wipes the ten characters of "C:\PV-LITE"; what
// is typed in its place comes back in upper case.
TEST_F(Run, PromptCreatesRefusesAndRetries) {
    // A: is mapped only in the scenarios that name it. 1 * 1,440 * 512 gives it 737,280 free
    // bytes.
    const auto map_a = [](Scene& s) {
        ASSERT_TRUE(host::map_drive('A', s.host("a")));
        sim::set_free_space('A', 1, 1440, 512);
    };
    const Scenario scenarios[] = {
        {"C:\\A\\B\\C created level by level",
         nullptr,
         "<Enter><Bs*10>c:\\a\\b\\c<Enter><Enter>",
         run_installed,
         exit_line,
         installed("c/A/B/C", {"c/A/", "c/A/B/"}),
         "c/A/B/C/X",
         "C:\\A\\B\\C\\",
         {},
         [](const Scene& s, const Outcome&) { expect_all_entries(s, "c/A/B/C"); }},
        {"a missing drive",
         nullptr,
         "<Enter><Bs*10>q:\\x<Enter><Enter><Esc>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         "Q:\\X\\",
         {{-2, "invalid_path_box"}},
         [](const Scene&, const Outcome& o) {
             // The last wait is the second prompt. The two blanks behind the text show that the
             // backslash added on acceptance is not left in the field.
             EXPECT_EQ(support::row_text(o.waits.back(), 13, 10, 15), "Q:\\X  ");  // the next prompt keeps it
         }},
        {"a level on A:, and Esc leaves A: for the drive of the start",
         map_a,
         "<Enter><Bs*10>a:\\games<Enter><Enter><Esc>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         "A:\\GAMES\\"},
        {"A: with no disk in it, whatever the requirement",
         [map_a](Scene& s) {
             // The free space is set and the requirement is 0, so the refusal can only come from
             // the drive not being ready.
             map_a(s);
             sim::set_drive_not_ready('A');
             installer_config.required_bytes = 0;
         },
         "<Enter><Bs*10>a:\\<Enter><Enter><Esc>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         "A:\\",
         {{-2, "invalid_path_box"}}},
        {"A:\\ alone is accepted",
         map_a,
         "<Enter><Bs*10>a:\\<Enter><Enter>",
         run_installed,
         exit_line,
         installed("a"),
         "a/X",
         "A:\\",
         {},
         [](const Scene& s, const Outcome&) { expect_all_entries(s, "a"); }},
        {"D:\\ installs into the root of D:",
         nullptr,
         "<Enter><Bs*10>d:\\<Enter><Enter>",
         run_installed,
         exit_line,
         installed("d"),
         "d/X",
         "D:\\",
         {},
         [](const Scene& s, const Outcome&) { expect_all_entries(s, "d"); }},
        {"a file in the way",
         [](Scene& s) { testkit::write_host_file(s.host("c/PV-LITE"), {'f'}); },
         "<Enter><Enter><Enter><Esc>",
         run_cancelled,
         exit_line,
         {"c/PV-LITE"},
         "d/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) { EXPECT_EQ(testkit::read_host_file(s.host("c/PV-LITE")), Bytes{'f'}); }},
        {"an empty entry", nullptr, "<Enter><Bs*10><Enter><Enter><Esc>", run_cancelled, exit_line, {}, "d/X", "\\"},
        {"free space one byte short",
         [](Scene&) {
             // 4 * 40,000 * 512 is 81,920,000 bytes free, one less than required. The refusal
             // comes after the directory was made: C:\PV-LITE stays in the expected tree, but it
             // must not stay C:'s current directory.
             installer_config.required_bytes = 81920001;
             sim::set_free_space('C', 4, 40000, 512);
         },
         "<Enter><Enter><Enter><Esc>",
         run_cancelled,
         exit_line,
         {"c/PV-LITE/"},
         "d/X",
         "C:\\PV-LITE\\",
         {{-2, "not_enough_space_box"}},
         [](const Scene& s, const Outcome&) { EXPECT_EQ(host::host_path_of("C:X"), s.host("c/X")); }},
        {"free space exactly enough",
         [](Scene&) {
             // The boundary from the other side: free space equal to the requirement is enough.
             installer_config.required_bytes = 81920000;
             sim::set_free_space('C', 4, 40000, 512);
         },
         "<Enter><Enter><Enter>", run_installed, exit_line, installed("c/PV-LITE"), "c/PV-LITE/X", "C:\\PV-LITE\\"},
        {"required_bytes with the top bit set on a full disk",
         [](Scene&) {
             // The requirement is compared as a signed number: INT32_MIN is below zero, so even 0
             // free bytes satisfy it. Read as unsigned it would be 2,147,483,648 and the prompt
             // would refuse.
             installer_config.required_bytes = INT32_MIN;
             sim::set_free_space('C', 64, 0, 512);
         },
         "<Enter><Enter><Enter>", run_installed, exit_line, installed("c/PV-LITE"), "c/PV-LITE/X", "C:\\PV-LITE\\"},
        {"required_bytes 0 on a full disk",
         [](Scene&) {
             // With nothing required, 0 free bytes are enough, and the files are written: the
             // figure set here affects what the prompt reads, not the host's disk.
             installer_config.required_bytes = 0;
             sim::set_free_space('C', 64, 0, 512);
         },
         "<Enter><Enter><Enter>", run_installed, exit_line, installed("c/PV-LITE"), "c/PV-LITE/X", "C:\\PV-LITE\\"},
        {"an extended key at the introduction goes on; its scan code types nothing",
         nullptr,
         "<Down><Enter><Enter>",
         run_installed,
         exit_line,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) { expect_all_entries(s, "c/PV-LITE"); }},
        {"nor does one that closes the invalid-path box", nullptr,
         "<Enter><Bs*10>q:\\x<Enter><Down><Bs*4>c:\\x<Enter><Enter>", run_installed, exit_line, installed("c/X"),
         "c/X/X", "C:\\X\\"},
        {"a relative destination is refused",
         nullptr,
         "<Enter><Bs*10>sub<Enter><Enter><Esc>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         "SUB\\",
         {{-2, "invalid_path_box"}}},
        {"so is one relative to a drive's current directory",
         nullptr,
         "<Enter><Bs*10>c:sub<Enter><Enter><Esc>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         "C:SUB\\"},
        {"a drive alone installs into its root",
         nullptr,
         "<Enter><Bs*10>c:<Enter><Enter>",
         run_installed,
         exit_line,
         installed("c"),
         "c/X",
         "C:\\",
         {},
         [](const Scene& s, const Outcome&) { expect_all_entries(s, "c"); }},
    };
    for (const Scenario& s : scenarios) play(s);
}

// With overwrite_without_asking at 0, each target that exists gets a question in the archive's
// order, so the script holds one answer for each of them between the prompt and the completion
// box.
TEST_F(Run, ExistingTargetsAreAskedAbout) {
    // Returns an arrange function. names is captured by value, because the function runs later, in
    // play, when the argument is gone. The empty done_message keeps the panel readable at the last
    // wait.
    const auto existing = [](std::vector<std::string> names) {
        return [names](Scene& s) {
            installer_config.overwrite_without_asking = 0;
            no_done_message();
            for (const std::string& name : names) old_file(s, "c/PV-LITE/" + name);
        };
    };
    const auto kept = [](const Scene& s, const std::string& name) { expect_old_file(s, "c/PV-LITE/" + name); };
    const Scenario scenarios[] = {
        {"answered N",
         existing({"EMPTY.DAT"}),
         "<Enter><Enter>n<Enter>",
         run_installed,
         exit_line,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [kept](const Scene& s, const Outcome& o) {
             // waits[2] is the question about EMPTY.DAT and waits[3] the completion box. The panel
             // still shows entry 2 there, so it is updated after the answer and not before the
             // question.
             kept(s, "EMPTY.DAT");
             expect_entry(s, "c/PV-LITE", "README.TXT");
             expect_entry(s, "c/PV-LITE", "PROGRAM.BIN");
             EXPECT_EQ(support::row_text(o.waits[2], 10, 5, 24), "C:\\PV-LITE\\EMPTY.DAT");
             EXPECT_EQ(panel_entry(o.waits[3]), "PROGR#2 ");  // not updated for the kept one
         }},
        {"Ctrl-C (or Ctrl-Break) keeps it, as N does",
         existing({"README.TXT"}),
         "<Enter><Enter><0x2E03><Enter>",
         run_installed,
         exit_line,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [kept](const Scene& s, const Outcome&) {
             // The run goes on to the next entry: at this question Ctrl-C refuses one file and
             // does not cancel the installation.
             kept(s, "README.TXT");
             expect_entry(s, "c/PV-LITE", "PROGRAM.BIN");
         }},
        {"answered Y",
         existing({"EMPTY.DAT"}),
         "<Enter><Enter>y<Enter>",
         run_installed,
         exit_line,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome& o) {
             // Against the N case above, the panel has moved on to entry 3, since the file was
             // really written.
             expect_all_entries(s, "c/PV-LITE");
             EXPECT_EQ(panel_entry(o.waits[3]), "EMPTY#3 ");
         }},
        {"an extended key replaces, and its scan code answers no later question",
         existing({"README.TXT", "PROGRAM.BIN"}),
         "<Enter><Enter><0x6E00>n<Enter>",
         run_installed,
         exit_line,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [kept](const Scene& s, const Outcome& o) {
             // DOS delivers an extended key as a 0 followed by its scan code. Were the second half
             // left waiting, 110, which is the letter n, would answer the question about
             // PROGRAM.BIN, and the typed n would go to the completion box and leave the Enter
             // unread.
             expect_entry(s, "c/PV-LITE", "README.TXT");
             kept(s, "PROGRAM.BIN");  // by the n typed for it, not by Alt-F7's scan code 110
             expect_entry(s, "c/PV-LITE", "EMPTY.DAT");
             EXPECT_EQ(support::row_text(o.waits[3], 10, 5, 26), "C:\\PV-LITE\\PROGRAM.BIN");
         }},
        {"keys typed during extraction answer no question",
         [](Scene& s) {
             // Only the content of the old file matters here, so it is written directly and not
             // given the old stamp.
             installer_config.overwrite_without_asking = 0;
             fs::create_directories(s.host("c/PV-LITE"));
             testkit::write_host_file(s.host("c/PV-LITE/EMPTY.DAT"), {'o', 'l', 'd'});
         },
         "<Enter><Enter><Ahead><Down>n</Ahead>y<Ahead><0x2E03></Ahead><Enter>",
         run_installed,
         exit_line,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {{3, "completion_46"}},
         [](const Scene& s, const Outcome& o) {
             // The keys between <Ahead> marks arrive while files are being extracted. They are
             // discarded once before the question and once before the completion box, which makes
             // the two flushes. If the first were missing, the early n would keep the old
             // EMPTY.DAT.
             expect_all_entries(s, "c/PV-LITE");  // the y typed at the question replaced EMPTY.DAT
             EXPECT_EQ(support::row_text(o.waits[2], 11, 5, 14), "Warning!  ");
             EXPECT_EQ(sim::key_flushes(), 2u);
         }},
        {"overwrite_without_asking replaces without a question (through a copy that does not stay)",
         [](Scene& s) {
             // No question is expected, so the script has the three keys of a plain installation.
             // The tree shows that the temporary copy is gone afterwards.
             fs::create_directories(s.host("c/PV-LITE"));
             testkit::write_host_file(s.host("c/PV-LITE/README.TXT"), {'o', 'l', 'd'});
         },
         "<Enter><Enter><Enter>",
         run_installed,
         exit_line,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) { expect_all_entries(s, "c/PV-LITE"); }},
        {"the longest target path",
         [](Scene& s) {
             // The destination has 3 + 7 * 9 + 2 = 68 characters; a backslash and a name of 12
             // bring the path to 81, the most that is allowed. All entries are replaced by a
             // single one with a name of that length.
             installer_config.overwrite_without_asking = 0;
             support::set_config_text(installer_config.destination, longest_fitting_destination);
             s.image.entries.clear();
             s.data.clear();
             s.add("ABCDEFGH.TXT", testkit::text_bytes(5000, 9), 0x7BBD, 0x2A3F);  // 2001-01-31 15:29:58
             std::string dir = s.host("c");
             // Splits the path at its backslashes, starting behind "C:\": the first round finds
             // the one at 11 and takes the eight characters from 3. The last part has no backslash
             // behind it, so the end of the text serves as its end.
             for (std::size_t i = 3, next; i < longest_fitting_destination.size(); i = next + 1) {
                 next = longest_fitting_destination.find('\\', i);
                 if (next == std::string::npos) next = longest_fitting_destination.size();
                 dir += "/" + longest_fitting_destination.substr(i, next - i);
             }
             fs::create_directories(dir);
             testkit::write_host_file(dir + "/ABCDEFGH.TXT", {'o', 'l', 'd'});
         },
         "<Enter><Enter>y<Enter>",
         run_installed,
         exit_line,
         {"c/LEVEL01X/", "c/LEVEL01X/LEVEL02X/", "c/LEVEL01X/LEVEL02X/LEVEL03X/",
          "c/LEVEL01X/LEVEL02X/LEVEL03X/LEVEL04X/", "c/LEVEL01X/LEVEL02X/LEVEL03X/LEVEL04X/LEVEL05X/",
          "c/LEVEL01X/LEVEL02X/LEVEL03X/LEVEL04X/LEVEL05X/LEVEL06X/",
          "c/LEVEL01X/LEVEL02X/LEVEL03X/LEVEL04X/LEVEL05X/LEVEL06X/LEVEL07X/",
          "c/LEVEL01X/LEVEL02X/LEVEL03X/LEVEL04X/LEVEL05X/LEVEL06X/LEVEL07X/LA/",
          "c/LEVEL01X/LEVEL02X/LEVEL03X/LEVEL04X/LEVEL05X/LEVEL06X/LEVEL07X/LA/ABCDEFGH.TXT"},
         "c/LEVEL01X/LEVEL02X/LEVEL03X/LEVEL04X/LEVEL05X/LEVEL06X/LEVEL07X/LA/X",
         longest_fitting_destination + "\\",
         {{1, "destination_prompt_longest"}, {2, "overwrite_long_path"}},
         [](const Scene& s, const Outcome&) {
             // Guards the scenario itself: if the constant is edited, this fails before the test
             // quietly stops covering the limit.
             ASSERT_EQ(longest_fitting_destination.size() + 1 + 12, 81u);
             expect_entry(s, "c/LEVEL01X/LEVEL02X/LEVEL03X/LEVEL04X/LEVEL05X/LEVEL06X/LEVEL07X/LA", "ABCDEFGH.TXT");
         }},
        // One character more and DOS would fail on the file after making
        // every directory; the prompt refuses it before it makes any.
        {"a destination that makes the longest target path too long",
         [](Scene& s) {
             // The destination is now 69 characters long. The default entries would still fit, the
             // longest being PROGRAM.BIN with 69 + 1 + 11 = 81; it is the added name of 12
             // characters that makes 82.
             support::set_config_text(installer_config.destination, longest_fitting_destination + "B");
             s.add("ABCDEFGH.TXT", testkit::text_bytes(50, 9), 0x7BBD, 0x2A3F);
         },
         "<Enter><Enter><Enter><Esc>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         longest_fitting_destination + "B\\",
         {{2, "too_long_path_box"}}},
        {"a destination without a drive counts the drive that DOS puts in front",
         [](Scene& s) {
             // Without "C:" the text has 67 characters, and with backslash and name 80, which
             // seems to fit. The two characters of the drive make it 82, so the check has to count
             // them.
             support::set_config_text(installer_config.destination, (longest_fitting_destination + "B").substr(2));
             s.add("ABCDEFGH.TXT", testkit::text_bytes(50, 9), 0x7BBD, 0x2A3F);
         },
         "<Enter><Enter><Enter><Esc>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         (longest_fitting_destination + "B").substr(2) + "\\",
         {{2, "too_long_path_box"}}},
    };
    for (const Scenario& s : scenarios) play(s);
}

// A file that is there is replaced only by an entry that decodes with the
// right CRC, through INSTALL$.TMP beside it; where no second copy can be
// made the entry is checked first and written in place only if it fits
// there.  What cannot be replaced is named and counts as damage does.
TEST_F(Run, ReplacingNeverLosesWhatWasThere) {
    // Makes an arrange function that puts old files in the way. The names are copied into strings
    // first, because an initializer_list does not own its elements and they are gone when the
    // function runs.
    const auto replacing = [](std::initializer_list<const char*> names, bool stop_on_damage) {
        std::vector<std::string> list(names.begin(), names.end());
        return [list, stop_on_damage](Scene& s) {
            installer_config.stop_on_damage = stop_on_damage ? 1 : 0;
            for (const std::string& name : list) old_file(s, "c/PV-LITE/" + name);
        };
    };
    // XOR with a value other than 0 is certain to change the CRC, whatever it was.
    const auto damaged = [](Scene& s, const char* name) { s.image.entries[s.index_of(name)].crc16 ^= 0x5555; };
    const std::string not_replaced_lines = exit_line +
                                           "C:\\PV-LITE\\README.TXT\r\n"
                                           "Error: Could not replace this file; it stays as it was.\r\n";
    // Shared by the scenarios in which README.TXT must survive and the run must carry on with the
    // entries behind it.
    const auto old_readme_new_rest = [](const Scene& s, const Outcome&) {
        expect_old_file(s, "c/PV-LITE/README.TXT");
        expect_entry(s, "c/PV-LITE", "PROGRAM.BIN");
        expect_entry(s, "c/PV-LITE", "EMPTY.DAT");
    };
    const Scenario scenarios[] = {
        {"a damaged entry leaves the file it would replace, content and date",
         [replacing, damaged](Scene& s) {
             // arrange steps can be combined: replacing returns a function, which is called at
             // once on the same scene before the CRC is spoiled.
             replacing({"README.TXT"}, false)(s);
             damaged(s, "README.TXT");
         },
         "<Enter><Enter><Enter>",
         run_damaged,
         damage_lines,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         old_readme_new_rest},
        {"so does a length field that differs from the record (nothing is written, nothing stamped)",
         [replacing](Scene& s) {
             replacing({"README.TXT"}, false)(s);
             // The record says 3,000 bytes and the length field in front of the stream 3,001. That
             // is found before any decoding, so there is no temporary copy to write or remove.
             s.image.entries[s.index_of("README.TXT")].length_field = 3001;
         },
         "<Enter><Enter><Enter>",
         run_damaged,
         damage_lines,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         old_readme_new_rest},
        {"a new target whose length field is refused is neither created nor stamped",
         [](Scene& s) {
             // The same refusal with nothing there before: the expected tree has no README.TXT,
             // not even an empty one.
             installer_config.stop_on_damage = 0;
             s.image.entries[s.index_of("README.TXT")].length_field = 3001;
         },
         "<Enter><Enter><Enter>",
         run_damaged,
         damage_lines,
         {"c/PV-LITE/", "c/PV-LITE/PROGRAM.BIN", "c/PV-LITE/EMPTY.DAT"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\"},
        {"no room for a second copy (its name taken): checked first, then written in place",
         [replacing](Scene& s) {
             // A directory called INSTALL$.TMP blocks the temporary copy. It is not the
             // installer's own, so it must still be there at the end. Both targets get replaced
             // all the same, after a pass that checks the CRC without writing.
             replacing({"README.TXT", "PROGRAM.BIN"}, true)(s);
             fs::create_directories(s.host("c/PV-LITE/INSTALL$.TMP"));
         },
         "<Enter><Enter><Enter>",
         run_installed,
         exit_line,
         installed("c/PV-LITE", {"c/PV-LITE/INSTALL$.TMP/"}),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) { expect_all_entries(s, "c/PV-LITE"); }},
        {"and a damaged entry then writes nothing",
         [replacing, damaged](Scene& s) {
             // On the same route a bad CRC must be noticed in the checking pass, since writing in
             // place would already have destroyed the old content.
             replacing({"README.TXT"}, false)(s);
             damaged(s, "README.TXT");
             fs::create_directories(s.host("c/PV-LITE/INSTALL$.TMP"));
         },
         "<Enter><Enter><Enter>",
         run_damaged,
         damage_lines,
         installed("c/PV-LITE", {"c/PV-LITE/INSTALL$.TMP/"}),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         old_readme_new_rest},
        {"a full disk where the new file does not fit in the old one's place: the old one stays",
         [replacing](Scene& s) {
             // The limit stops the 20,000 bytes of PROGRAM.BIN at 10,000, and with 0 bytes
             // reported free they cannot go into the old file's 3 bytes either. README.TXT has
             // 3,000 bytes and is written before that. required_bytes is 0 so that the prompt
             // accepts the full disk.
             replacing({"PROGRAM.BIN"}, true)(s);
             s.file_size_limit = 10000;  // the copy comes up short
             sim::set_free_space('C', 1, 0, 512);
             installer_config.required_bytes = 0;
         },
         "<Enter><Enter><Enter>",
         run_write_failed,
         exit_line + "C:\\PV-LITE\\PROGRAM.BIN\r\n"
                     "Error: Could not write it; the disk may be full or write-protected.\r\n",
         {"c/PV-LITE/", "c/PV-LITE/README.TXT", "c/PV-LITE/PROGRAM.BIN"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) {
             // The run stops at the failure, which is why EMPTY.DAT is missing from the tree
             // above.
             expect_entry(s, "c/PV-LITE", "README.TXT");
             expect_old_file(s, "c/PV-LITE/PROGRAM.BIN");
         }},
        {"a directory of the name is reported, counts as damage, and the run goes on",
         [](Scene& s) {
             // A directory cannot be replaced by a file. With stop_on_damage at 0 the two entries
             // behind it are still extracted.
             installer_config.stop_on_damage = 0;
             fs::create_directories(s.host("c/PV-LITE/README.TXT"));
         },
         "<Enter><Enter><Enter>",
         run_damaged,
         not_replaced_lines,
         {"c/PV-LITE/", "c/PV-LITE/README.TXT/", "c/PV-LITE/PROGRAM.BIN", "c/PV-LITE/EMPTY.DAT"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {{-1, "not_replaced_box"}},
         [](const Scene& s, const Outcome&) {
             // README.TXT is not checked as a file here: the trailing slash in the tree shows that
             // it is still a directory.
             expect_entry(s, "c/PV-LITE", "PROGRAM.BIN");
             expect_entry(s, "c/PV-LITE", "EMPTY.DAT");
         }},
        {"a read-only file likewise, and stop_on_damage stops there",
         [replacing](Scene& s) {
             // The stop flag is on, so the tree ends with the file that could not be replaced. The
             // content and date are checked because a read-only file could still lose its stamp.
             replacing({"README.TXT"}, true)(s);
             fs::permissions(s.host("c/PV-LITE/README.TXT"), fs::perms::owner_read | fs::perms::group_read);
         },
         "<Enter><Enter><Enter>",
         run_damaged,
         not_replaced_lines,
         {"c/PV-LITE/", "c/PV-LITE/README.TXT"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) { expect_old_file(s, "c/PV-LITE/README.TXT"); }},
        {"more than one: the first is named",
         [](Scene& s) {
             // README.TXT comes before EMPTY.DAT in the archive and is the one named; the message
             // covers the second with "and others".
             installer_config.stop_on_damage = 0;
             fs::create_directories(s.host("c/PV-LITE/README.TXT"));
             fs::create_directories(s.host("c/PV-LITE/EMPTY.DAT"));
         },
         "<Enter><Enter><Enter>",
         run_damaged,
         exit_line + "C:\\PV-LITE\\README.TXT\r\n"
                     "Error: Could not replace this file and others; they stay as they were.\r\n",
         {"c/PV-LITE/", "c/PV-LITE/README.TXT/", "c/PV-LITE/PROGRAM.BIN", "c/PV-LITE/EMPTY.DAT/"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\"},
        {"with damage, both are reported",
         [damaged](Scene& s) {
             // The blocked README.TXT comes first in the archive, but on the console the damage
             // lines stand in front of it.
             installer_config.stop_on_damage = 0;
             damaged(s, "PROGRAM.BIN");
             fs::create_directories(s.host("c/PV-LITE/README.TXT"));
         },
         "<Enter><Enter><Enter>",
         run_damaged,
         damage_lines + "C:\\PV-LITE\\README.TXT\r\n"
                        "Error: Could not replace this file; it stays as it was.\r\n",
         {"c/PV-LITE/", "c/PV-LITE/README.TXT/", "c/PV-LITE/PROGRAM.BIN", "c/PV-LITE/EMPTY.DAT"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {{-1, "damage_and_not_replaced_box"}}},
    };
    for (const Scenario& s : scenarios) play(s);
}

// Covers damage to new targets. The result is run_damaged throughout; what differs is how far the
// run gets, which the tree shows: with stop_on_damage nothing behind the damaged entry is written.
TEST_F(Run, DamageIsReportedInABoxAndOnTheConsole) {
    // Makes an arrange function that spoils the CRCs of the named entries and sets the stop flag.
    // The names are copied because the function runs after this call has returned.
    const auto damage = [](std::initializer_list<const char*> names, bool stop) {
        std::vector<std::string> list(names.begin(), names.end());
        return [list, stop](Scene& s) {
            installer_config.stop_on_damage = stop ? 1 : 0;
            for (const std::string& name : list) s.image.entries[s.index_of(name)].crc16 ^= 0x5555;
        };
    };
    // Puts an entry with an unacceptable name second, in both vectors. README.TXT in front of it
    // is then extracted in any case, and PROGRAM.BIN behind it only when the run does not stop.
    const auto bad_name = [](const char* name, bool stop) {
        return [name, stop](Scene& s) {
            installer_config.stop_on_damage = stop ? 1 : 0;
            s.image.entries.insert(s.image.entries.begin() + 1, testkit::entry_for(name, testkit::text_bytes(100, 4)));
            s.data.insert(s.data.begin() + 1, testkit::text_bytes(100, 4));
        };
    };
    const Scenario scenarios[] = {
        {"stop_on_damage and a damaged entry",
         damage({"PROGRAM.BIN"}, true),
         "<Enter><Enter><Enter>",
         run_damaged,
         damage_lines,
         {"c/PV-LITE/", "c/PV-LITE/README.TXT", "c/PV-LITE/PROGRAM.BIN"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {{-1, "damage_box"}},
         [](const Scene& s, const Outcome&) {
             // A damaged file that replaces nothing is left on disk as decoded. When the run stops
             // at it the record's date is not set; the next scenario, which goes on, expects the
             // damaged files to be stamped.
             expect_entry(s, "c/PV-LITE", "README.TXT");
             expect_entry(s, "c/PV-LITE", "PROGRAM.BIN", Stamp::not_record);  // as written, not stamped
         }},
        {"damaged entries without stop_on_damage",
         damage({"README.TXT", "EMPTY.DAT"}, false),
         "<Enter><Enter><Enter>",
         run_damaged,
         damage_lines,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) { expect_all_entries(s, "c/PV-LITE"); }},
        {"both flags 0: every existing target is asked about, damage does not stop, and the damaged one's file stays",
         [](Scene& s) {
             // Two questions, answered with y and Y, show that case does not matter. Agreeing to
             // replace PROGRAM.BIN is not enough to lose it: its entry fails the CRC, so the old
             // file stays.
             installer_config.stop_on_damage = 0;
             installer_config.overwrite_without_asking = 0;
             s.image.entries[s.index_of("PROGRAM.BIN")].crc16 ^= 0x5555;
             for (const char* name : {"README.TXT", "PROGRAM.BIN"}) old_file(s, std::string("c/PV-LITE/") + name);
         },
         "<Enter><Enter>yY<Enter>",
         run_damaged,
         damage_lines,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) {
             expect_entry(s, "c/PV-LITE", "README.TXT");
             expect_old_file(s, "c/PV-LITE/PROGRAM.BIN");
             expect_entry(s, "c/PV-LITE", "EMPTY.DAT");
         }},
        {"a name that reaches outside the destination",
         bad_name("..\\X", false),
         "<Enter><Enter><Enter>",
         run_damaged,
         damage_lines,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) { expect_entry(s, "c/PV-LITE", "PROGRAM.BIN"); }},
        {"a device name",
         bad_name("CON", true),
         "<Enter><Enter><Enter>",
         run_damaged,
         damage_lines,
         {"c/PV-LITE/", "c/PV-LITE/README.TXT"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\"},
        {"packed data that runs past the trailer",
         [](Scene& s) {
             // Removes everything between 500 bytes into the second entry's data and the trailer,
             // and joins the trailer on. The second record then promises more packed bytes than
             // there are before the trailer. raw is needed because image would write the lengths
             // consistently. No PROGRAM.BIN appears in the tree, so the entry is refused before
             // its file is created.
             testkit::ImageLayout layout;
             Bytes bytes = s.image.bytes(&layout);
             const std::size_t cut = layout.data_offsets[1] + 500;
             bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(cut),
                         bytes.begin() + static_cast<std::ptrdiff_t>(layout.trailer_offset));
             s.raw = bytes;
         },
         "<Enter><Enter><Enter>",
         run_damaged,
         damage_lines,
         {"c/PV-LITE/", "c/PV-LITE/README.TXT"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\"},
        {"fewer records than the count",
         [](Scene& s) { s.image.entry_count = 4; },
         "<Enter><Enter><Enter>",
         run_damaged,
         damage_lines,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) { expect_all_entries(s, "c/PV-LITE"); }},
    };
    for (const Scenario& s : scenarios) play(s);
}

// A full or write-protected disk: the process's file size limit cuts a
// write short, which works for root as well, where permissions would not.
TEST_F(Run, AFailedWriteStopsTheRunWithItsOwnMessage) {
    // Makes an arrange function for a limited file size. With 10,000 bytes README.TXT (3,000)
    // passes and PROGRAM.BIN (20,000) fails part of the way through.
    const auto limit = [](rlim_t bytes, bool stop_on_damage) {
        return [bytes, stop_on_damage](Scene& s) {
            s.file_size_limit = bytes;
            installer_config.stop_on_damage = stop_on_damage ? 1 : 0;
        };
    };
    // The file named is the one whose write failed, with its full DOS path.
    const std::string write_lines = exit_line +
                                    "C:\\PV-LITE\\PROGRAM.BIN\r\n"
                                    "Error: Could not write it; the disk may be full or write-protected.\r\n";
    // The file that came up short is removed; the ones before stay.
    const auto written_before = [](const Scene& s, const Outcome&) { expect_entry(s, "c/PV-LITE", "README.TXT"); };
    // A failed write stops the run whatever stop_on_damage says: EMPTY.DAT is absent from every
    // tree here, although it would need no space.
    const Scenario scenarios[] = {
        {"a write that comes up short",
         limit(10000, true),
         "<Enter><Enter><Enter>",
         run_write_failed,
         write_lines,
         {"c/PV-LITE/", "c/PV-LITE/README.TXT"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {{-1, "write_failed_box"}},
         written_before},
        {"without stop_on_damage as well",
         limit(10000, false),
         "<Enter><Enter><Enter>",
         run_write_failed,
         write_lines,
         {"c/PV-LITE/", "c/PV-LITE/README.TXT"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         written_before},
        {"a write that fails at the first chunk",
         [](Scene& s) {
             // With a limit of 0 README.TXT would be the first to fail, so it is taken out to keep
             // PROGRAM.BIN the file named in write_lines. Both vectors lose their first element.
             s.file_size_limit = 0;
             s.image.entries.erase(s.image.entries.begin());
             s.data.erase(s.data.begin());
         },
         "<Enter><Enter><Enter>",
         run_write_failed,
         write_lines,
         {"c/PV-LITE/"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\"},
        {"a new target that cannot be created (a write-protected disk)",
         [](Scene& s) {
             // The directory has to exist before the drive is protected; otherwise the prompt
             // could not create it and the run would not get as far as a file.
             fs::create_directories(s.host("c/PV-LITE"));
             host::protect_drive('C');
         },
         "<Enter><Enter><Enter>",
         run_write_failed,
         exit_line + "C:\\PV-LITE\\README.TXT\r\n"
                     "Error: Could not write it; the disk may be full or write-protected.\r\n",
         {"c/PV-LITE/"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\"},
        {"an earlier damaged entry stays reported beside the write that failed",
         [](Scene& s) {
             // README.TXT is damaged but written, then PROGRAM.BIN hits the limit. The result is
             // the write failure, and the console has the damage lines as well.
             s.file_size_limit = 10000;
             installer_config.stop_on_damage = 0;
             s.image.entries[s.index_of("README.TXT")].crc16 ^= 0x5555;
         },
         "<Enter><Enter><Enter>",
         run_write_failed,
         damage_lines + "C:\\PV-LITE\\PROGRAM.BIN\r\n"
                        "Error: Could not write it; the disk may be full or write-protected.\r\n",
         {"c/PV-LITE/", "c/PV-LITE/README.TXT"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {{-1, "damage_and_write_failed_box"}}},
    };
    for (const Scenario& s : scenarios) play(s);
}

// What sits at a target's name may be more than one file of one name: the
// installer's own file, open for reading, or a hard link to a file outside
// every drive.  Neither is ever written through.
TEST_F(Run, TargetsThatAreMoreThanAFileOfTheirOwn) {
    // In both scenarios the name at the target leads to a file that something else depends on, so
    // writing into it would do harm beyond the destination.
    const Scenario scenarios[] = {
        {"the installer's own file, on the destination's drive",
         [](Scene& s) {
             // The entry is second, so README.TXT is extracted before the run meets its own file
             // and stops there.
             s.image.entries.insert(s.image.entries.begin() + 1, testkit::entry_for("INSTALL.EXE", {'n', 'e', 'w'}));
             s.data.insert(s.data.begin() + 1, Bytes{'n', 'e', 'w'});
             // DOS hands the installer over from C:'s directory, as
             // `dosfx run SETUP.EXE --drive C=.` does.
             ASSERT_TRUE(host::map_drive('Z', s.host("c")));
             // play writes the installer only to source, which Z: no longer leads to, so the file
             // has to be put into C: here, after the entry was added. The running file is then
             // open as Z:\INSTALL.EXE while the target is C:\INSTALL.EXE: comparing the names
             // would not show that they are the same file.
             testkit::write_host_file(s.host("c/INSTALL.EXE"), s.image.bytes());
         },
         "<Enter><Bs*10>c:\\<Enter><Enter>",
         run_damaged,
         exit_line + "C:\\INSTALL.EXE\r\n"
                     "Error: Could not replace this file; it stays as it was.\r\n",
         {"c/INSTALL.EXE", "c/README.TXT"},
         "c/X",
         "C:\\",
         {},
         [](const Scene& s, const Outcome&) {
             // Compared with the whole image, so a single overwritten byte would show.
             EXPECT_EQ(testkit::read_host_file(s.host("c/INSTALL.EXE")), s.image.bytes());
             expect_entry(s, "c", "README.TXT");
         }},
        {"a hard link to a file outside the drives",
         [](Scene& s) {
             // The file lies beside the drive roots, because a hard link has to stay on one file
             // system. tree_of sees it there, which is why the expected tree includes "elsewhere".
             testkit::write_host_file(s.host("elsewhere"), testkit::text_bytes(500, 7));
             fs::permissions(s.host("elsewhere"),
                             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
             fs::create_directories(s.host("c/PV-LITE"));
             fs::create_hard_link(s.host("elsewhere"), s.host("c/PV-LITE/README.TXT"));
         },
         "<Enter><Enter><Enter>",
         run_installed,
         exit_line,
         installed("c/PV-LITE", {"elsewhere"}),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) {
             // The link must be broken, not followed: the outside file keeps its 500 bytes and its
             // mode, README.TXT holds the entry's data, and each of them has one link left.
             EXPECT_EQ(testkit::read_host_file(s.host("elsewhere")), testkit::text_bytes(500, 7));
             expect_all_entries(s, "c/PV-LITE");
             // A file of its own, made new as extract makes one; the file
             // the link shared keeps its mode too.
             EXPECT_EQ(fs::hard_link_count(s.host("c/PV-LITE/README.TXT")), 1u);
             EXPECT_EQ(fs::hard_link_count(s.host("elsewhere")), 1u);
             EXPECT_EQ(fs::status(s.host("elsewhere")).permissions(),
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         }},
    };
    for (const Scenario& s : scenarios) play(s);
}

// A record that no building tool made: texts with no NUL in their 75
// bytes are cut at the field's end, and a destination that leaves no room
// for the prompt's backslash is refused before anything is created.
TEST_F(Run, TextsAndDestinationsStayInTheirFields) {
    // Writes over the whole field, the last byte included, so there is no NUL to end the text.
    const auto fill = [](ConfigText& field, char c) { std::memset(field.text, c, sizeof field.text); };
    // What 75 bytes of t may at most be read as: 74 characters, with the last byte given up for
    // the NUL.
    const std::string title(74, 't');
    // 74 characters and a NUL fill the field, so the prompt's backslash would need a 76th byte.
    // One character fewer is the most that can be accepted.
    const std::string full_path = longest_destination + "X";  // 74 characters
    // Backspace in the field's last cell, the 62nd, takes the 61st character.
    const std::string accepted = "C:\\LEVEL01X\\LEVEL02X\\LEVEL03X\\LEVEL04X\\LEVEL05X\\LEVEL06X\\LEVL07X\\LAST073X";
    // Builds the directories of accepted in the form tree_of gives, each on top of the one before:
    // "c/LEVEL01X/", then "c/LEVEL01X/LEVEL02X/". The previous level's slash is taken off because
    // the next part brings its own.
    std::vector<std::string> levels;
    for (std::size_t i = 3, next; i < accepted.size(); i = next + 1) {
        next = accepted.find('\\', i);
        if (next == std::string::npos) next = accepted.size();
        levels.push_back((levels.empty() ? "c" : levels.back().substr(0, levels.back().size() - 1)) + "/" +
                         accepted.substr(i, next - i) + "/");
    }
    // The last level without its slash, for joining file names to it.
    const std::string deepest = levels.back().substr(0, levels.back().size() - 1);
    const Scenario scenarios[] = {
        {"every text fills its field",
         [fill](Scene&) {
             // All four texts are filled with x, then the title is filled again with t so that the
             // two can be told apart on the screen.
             for (ConfigText* t : {&installer_config.exit_message, &installer_config.done_message,
                                   &installer_config.title, &installer_config.contact_text})
                 fill(*t, 'x');
             fill(installer_config.title, 't');
             std::memcpy(installer_config.destination.text, "C:\\", 3);
             std::memset(installer_config.destination.text + 3, 'D', sizeof(ConfigText) - 3);
         },
         "<Enter><Enter><Enter><Esc>",
         run_cancelled,
         std::string(74, 'x') + "\r\n",
         {},
         "d/X",
         "C:\\" + std::string(70, 'D') + "\\",
         {},
         [title](const Scene&, const Outcome& o) {
             // 2 + 74 + 4 columns make the full row of 80: the title is cut at its field's end and
             // the shaded background shows on both sides.
             EXPECT_EQ(support::row_text(o.waits[1], 1, 1, 80), "\xB1\xB1" + title + "\xB1\xB1\xB1\xB1");
             // The editor's field shows its 62 cells; Enter wrote back no
             // more than the field holds.
             EXPECT_EQ(support::row_text(o.waits[1], 13, 10, 72), "C:\\" + std::string(59, 'D') + " ");
             // The field held 75 letters t before the run. Reading it back as 74 shows that the
             // run itself put a NUL into the last byte.
             EXPECT_EQ(std::string(installer_config.title.text), title);
             EXPECT_EQ(support::row_text(o.waits[2], 11, 5, 35), "Error: Invalid drive/directory.");
         }},
        // Names of five characters leave room behind the longest
        // destination for the paths that DOS creates.
        {"a destination that fills its field is refused; one that leaves room is the one files go to",
         [full_path](Scene& s) {
             // The default names would be too long here: 73 + 1 + 11 is 85, over the limit of 81.
             // Names of five characters give 79, so after the correction the run can go through.
             support::set_config_text(installer_config.destination, full_path);
             s.image.entries.clear();
             s.data.clear();
             for (const char* name : {"R.TXT", "P.BIN", "E.DAT"})
                 s.add(name, testkit::text_bytes(300, 4), 0x7BBD, 0x2A3F);
         },
         "<Enter><Enter><Enter><Bs><Enter><Enter>",
         run_installed,
         exit_line,
         [&] {
             // Called on the spot to build the expected tree: all the levels and the three files
             // in the deepest one.
             std::vector<std::string> tree = levels;
             for (const char* name : {"R.TXT", "P.BIN", "E.DAT"}) tree.push_back(deepest + "/" + name);
             return tree;
         }(),
         deepest + "/X",
         accepted + "\\",
         {},
         [deepest](const Scene& s, const Outcome& o) {
             // The first attempt, with 74 characters, is refused. After one Backspace 73 are left,
             // the backslash fits, and the files land in the directory of the shortened path.
             EXPECT_EQ(support::row_text(o.waits[2], 11, 5, 35), "Error: Invalid drive/directory.");
             expect_all_entries(s, deepest);
         }},
        {"a contact text that fills its field, in the damage box and on the console",
         [fill](Scene& s) {
             // An empty entry is enough to cause damage, because its CRC is checked too. The
             // console prints 74 characters of the text, whereas the box cuts it to its own width.
             fill(installer_config.contact_text, 'c');
             s.image.entries[s.index_of("EMPTY.DAT")].crc16 ^= 1;
         },
         "<Enter><Enter><Enter>",
         run_damaged,
         exit_line + "WARNING: One or more files are DAMAGED.  Please contact the authors at:\r\n" +
             std::string(74, 'c') + "\r\n",
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene&, const Outcome& o) {
             // Cut where the box, sized to the 71-character warning, ends.
             EXPECT_EQ(support::row_text(o.waits.back(), 11, 2, 80),
                       " \xB3 " + std::string(71, 'c') + " \xB3 \xB1\xB1");
         }},
    };
    for (const Scenario& s : scenarios) play(s);
}

// The layout is 80 x 25 text: a screen in another mode is switched to it
// for the run and put back afterwards, with the user's cells and cursor.
TEST_F(Run, RunsIn80ColumnTextWhateverModeTheUserLeft) {
    // The mode is set in arrange, before play fills the screen, so the random cells belong to the
    // user's mode and have to come back after the switch.
    const auto mode = [](uint8_t number, uint8_t columns) {
        return [number, columns](Scene&) { sim::set_video_mode(number, columns); };
    };
    // set is the sequence of mode changes during the run: {3, 1} means a switch to 80-column text
    // and one back to mode 1. An empty list demands that no mode was set at all, not even the one
    // already in use. end is the mode the user is left with.
    const auto modes = [](std::vector<uint8_t> set, uint8_t end) {
        return [set, end](const Scene&, const Outcome&) {
            EXPECT_EQ(sim::video_modes_set(), set);
            EXPECT_EQ(bios_get_video_mode().mode, end);
        };
    };
    // Cancelling has to restore the mode as a completed run does, which the graphics scenario
    // checks from the very first key. The goldens of the first scenario are the ones used for an
    // 80-column start.
    const Scenario scenarios[] = {
        {"40 columns (MODE CO40)",
         mode(1, 40),
         "<Enter><Enter><Enter>",
         run_installed,
         exit_line,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {{0, "intro"}, {1, "destination_prompt"}, {2, "completion_46"}},
         modes({3, 1}, 1)},
        {"a graphics mode, left with Esc",
         mode(0x13, 40),
         "<Esc>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         "C:\\PV-LITE",
         {{0, "intro"}},
         modes({3, 0x13}, 0x13)},
        {"80-column text (50 lines, or monochrome) is kept as it is",
         mode(7, 80),
         "<Enter><Esc>",
         run_cancelled,
         exit_line,
         {},
         "d/X",
         "C:\\PV-LITE\\",
         {},
         modes({}, 7)},
    };
    for (const Scenario& s : scenarios) play(s);
}

// The number in the trailer against the records that are there, and runs that stop before the
// first screen. Those need no keys: their scripts are empty and the destination text is untouched.
TEST_F(Run, CountsAndArchivesThatProcessNothing) {
    // Changes the count in the trailer only; the image keeps its three records. With 0x8000 the
    // run extracts those three and then finds the fourth missing.
    const auto count = [](uint16_t n) { return [n](Scene& s) { s.image.entry_count = n; }; };
    const Scenario scenarios[] = {
        {"entry_count 0",
         [](Scene& s) {
             // Read as text, the panel's fields are still blank at the completion box, so nothing
             // was counted as processed. The empty done_message keeps the box from covering them.
             s.image.entry_count = 0;
             no_done_message();
         },
         "<Enter><Enter><Enter>",
         run_installed,
         exit_line,
         {"c/PV-LITE/"},
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene&, const Outcome& o) { EXPECT_EQ(panel_entry(o.waits.back()), "     #  "); }},
        // Counts are unsigned: one that promises more entries than the
        // archive holds is damage, however large.
        {"entry_count 0x8000",
         count(0x8000),
         "<Enter><Enter><Enter>",
         run_damaged,
         damage_lines,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) { expect_all_entries(s, "c/PV-LITE"); }},
        {"entry_count 0xFFFF", count(0xFFFF), "<Enter><Enter><Enter>", run_damaged, damage_lines,
         installed("c/PV-LITE"), "c/PV-LITE/X", "C:\\PV-LITE\\"},
        // A file transfer's padding behind the trailer is left out, and
        // the count in front of it is the one the records confirm.
        {"ten bytes of Ctrl-Z behind the trailer",
         [](Scene& s) { s.image.after_trailer = std::vector<uint8_t>(10, 0x1A); },
         "<Enter><Enter><Enter>",
         run_installed,
         exit_line,
         installed("c/PV-LITE"),
         "c/PV-LITE/X",
         "C:\\PV-LITE\\",
         {},
         [](const Scene& s, const Outcome&) { expect_all_entries(s, "c/PV-LITE"); }},
        {"nothing appended",
         [](Scene& s) { s.raw = testkit::fake_program_image(3000); },
         "",
         run_no_archive,
         no_data_line,
         {},
         "d/X",
         "C:\\PV-LITE",
         {},
         [](const Scene&, const Outcome& o) { EXPECT_TRUE(o.waits.empty()); }},
        {"an own file that cannot be opened",
         [](Scene& s) { s.own_path = "Z:\\MISSING.EXE"; },
         "",
         run_no_archive,
         no_data_line,
         {},
         "d/X",
         "C:\\PV-LITE"},
        {"no memory for the search buffer",
         [](Scene&) { sim::set_memory_budget(39999); },
         "",
         run_no_memory,
         no_memory_line,
         {},
         "d/X",
         "C:\\PV-LITE"},
    };
    for (const Scenario& s : scenarios) play(s);
}

}  // namespace
