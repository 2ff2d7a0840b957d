// Path creation, drive selection, free space and the destination prompt on
// the simulated backend's drives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "destination/destination_prompt.h"
#include "installer/installer_config.h"
#include "platform/host/host_platform.h"
#include "platform/sim/sim_platform.h"
#include "support/run_scene.h"
#include "testkit/installer_image.h"

namespace fs = std::filesystem;

namespace {

// Drives A:, B:, C: and D: on a/, b/, c/ and d/ of one scratch directory; C:
// holds a file FILE and a directory OLD.  C: is current.
class Destination : public ::testing::Test {
  protected:
    // The two table tests that create directories also call this by hand before each row, so it
    // has to build everything afresh. Assigning top_ replaces the previous scratch directory, and
    // tree() then sees nothing that an earlier row made.
    void SetUp() override {
        top_ = std::make_unique<testkit::TempDir>();
        sim::reset();
        support::drain_pending_scan_code();
        support::restore_default_config();
        for (const char* d : {"a", "b", "c", "d"}) fs::create_directories(top().file(d));
        fs::create_directories(top().file("c/OLD"));
        testkit::write_host_file(top().file("c/FILE"), {'x'});
        ASSERT_TRUE(host::map_drive('A', top().file("a")));
        ASSERT_TRUE(host::map_drive('B', top().file("b")));
        ASSERT_TRUE(host::map_drive('C', top().file("c")));
        ASSERT_TRUE(host::map_drive('D', top().file("d")));
        ASSERT_TRUE(host::select_drive('C'));
    }
    // top_ is left alone here: the scratch directory lives until the next SetUp replaces it or the
    // fixture is destroyed, so the simulator is reset while its drives' host directories are still
    // held.
    void TearDown() override { sim::reset(); }

    // Every directory and file below the drive roots, as "c/OLD/".
    std::vector<std::string> tree() const {
        // Directories get a trailing slash, so a file and a directory of the same name cannot be
        // mistaken for each other in a comparison. The one-character test below works because the
        // roots are a, b, c and d, while anything inside them has at least three characters, as in
        // "c/X".
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(top().path())) {
            std::string name = fs::relative(entry.path(), top().path()).string();
            if (name.size() == 1) continue;  // a drive root
            names.push_back(entry.is_directory() ? name + "/" : name);
        }
        // Directory iteration has no defined order, so the names are sorted here and the tests
        // sort their expected lists in the same way.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Valid only once SetUp has run, as it dereferences top_.
    const testkit::TempDir& top() const { return *top_; }
    std::unique_ptr<testkit::TempDir> top_;
};

TEST_F(Destination, MakePathCreatesEveryMissingLevel) {
    struct Case {
        const char* path;
        char current;  // the current drive before
        bool result;
        char current_after;
        std::vector<std::string> created;  // beyond c/FILE and c/OLD/
    };
    // The result and the drive are judged separately, because a drive piece takes effect before
    // the levels behind it are tried. From D:, C:\FILE fails since FILE is no directory, yet C: is
    // current afterwards; Q:\X fails at the drive itself and leaves the old one current. A level
    // that already exists is passed through: C:\OLD\NEW adds just c/OLD/NEW/.
    const Case cases[] = {
        {"C:\\PV-LITE", 'D', true, 'C', {"c/PV-LITE/"}},
        {"C:\\PV-LITE\\", 'D', true, 'C', {"c/PV-LITE/"}},
        {"C:\\A\\B\\C", 'C', true, 'C', {"c/A/", "c/A/B/", "c/A/B/C/"}},
        {"C:\\\\A\\\\\\B\\\\", 'C', true, 'C', {"c/A/", "c/A/B/"}},  // runs of backslashes split like one
        {"C:\\OLD\\NEW", 'D', true, 'C', {"c/OLD/NEW/"}},
        {"D:\\", 'C', true, 'D', {}},
        {"D:", 'C', true, 'D', {}},
        {"D:DIR", 'C', true, 'D', {}},  // a drive piece is only selected
        {"SUB\\DIR", 'D', true, 'D', {"d/SUB/", "d/SUB/DIR/"}},
        {"\\", 'C', true, 'C', {}},
        {"\\\\\\", 'C', true, 'C', {}},
        {"A:\\", 'C', true, 'A', {}},
        {"Q:\\X", 'C', false, 'C', {}},
        {"c:\\X", 'D', false, 'D', {}},  // a lower-case letter names no drive
        {"1:\\X", 'C', false, 'C', {}},
        {"A:\\GAMES", 'C', false, 'A', {}},  // A: is selected, but holds no levels
        {"\\GAMES", 'A', false, 'A', {}},
        {"B:\\GAMES", 'C', false, 'B', {}},
        {"B:\\", 'C', true, 'B', {}},
        {"GAMES", 'A', false, 'A', {}},
        {"C:\\FILE", 'D', false, 'C', {}},
        {"C:\\FILE\\X", 'D', false, 'C', {}},
        {"C:\\NEW\\BAD*NAME", 'C', false, 'C', {"c/NEW/"}},  // a level made before a failure stays
        {"C:\\NEW\\Q:\\X", 'C', false, 'C', {"c/NEW/"}},
        {"", 'C', false, 'C', {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Rows must not see each other's directories: c/PV-LITE/ from the first row would
        // otherwise turn up in the tree of the third, which does not expect it.
        TearDown();
        SetUp();
        ASSERT_TRUE(host::select_drive(c.current));
        EXPECT_EQ(make_path(c.path), c.result);
        // The table holds letters, while get_current_drive() counts from 0, so 'D' is compared as
        // 3.
        EXPECT_EQ(get_current_drive(), c.current_after - 'A');
        std::vector<std::string> expected = {"c/FILE", "c/OLD/"};
        expected.insert(expected.end(), c.created.begin(), c.created.end());
        // Appending breaks the order: "c/A/" belongs before "c/FILE" but was added after it.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(tree(), expected);
    }
}

// The two calls number drives differently: switch_to_drive() takes 1 for A:, while
// get_current_drive() returns 0 for it. Asking for 4 therefore selects D: and reads back as 3.
TEST_F(Destination, SelectDriveAnswersWhetherTheDriveIsNowCurrent) {
    struct Case {
        uint8_t drive;
        bool result;
        uint8_t current_after;  // 0 = A:
    };
    // The rows share one fixture and depend on their order. Drive 2 is the last one selected, so
    // each refused number after it must still read back 1, which is B:.
    const Case cases[] = {{4, true, 3},   {3, true, 2},  {1, true, 0},   {2, true, 1},   {5, false, 1},
                          {17, false, 1}, {0, false, 1}, {27, false, 1}, {255, false, 1}};
    for (const Case& c : cases) {
        // A uint8_t would be streamed as a character, hence the conversion to int in the message.
        EXPECT_EQ(switch_to_drive(c.drive), c.result) << "drive " << int(c.drive);
        EXPECT_EQ(get_current_drive(), c.current_after) << "drive " << int(c.drive);
    }
}

TEST_F(Destination, FreeBytesAreTheWholeProductForTheCurrentDrive) {
    struct Case {
        uint16_t sectors_per_cluster, free_clusters, bytes_per_sector;
        uint64_t bytes;
    };
    // The first row is 4 * 40000 * 512 = 81,920,000. The second still fits 32 unsigned bits but
    // not 31, and the third needs a 64-bit multiplication throughout. The zero row follows the
    // widest one, so a value left over in bytes would be noticed.
    const Case cases[] = {
        {4, 40000, 512, 81920000},
        {128, 65535, 512, 4294901760u},
        {0xFFFF, 0xFFFF, 0xFFFF, 281462092005375ull},  // the widest product, 48 bits
        {64, 0, 512, 0},
    };
    uint64_t bytes = 0;
    for (const Case& c : cases) {
        sim::set_free_space('C', c.sectors_per_cluster, c.free_clusters, c.bytes_per_sector);
        EXPECT_TRUE(free_bytes_on_current_drive(&bytes));
        EXPECT_EQ(bytes, c.bytes);
    }
    // D: is given its figures while C: is still current; the answer becomes 1 * 3 * 512 = 1536
    // once D: is selected, which shows that the current drive is the one asked.
    sim::set_free_space('D', 1, 3, 512);
    ASSERT_TRUE(host::select_drive('D'));
    EXPECT_TRUE(free_bytes_on_current_drive(&bytes));
    EXPECT_EQ(bytes, 1536u);
    // DOS answers AX = FFFFh for a drive with no disk in it.
    sim::set_drive_not_ready('D');
    // Just the return value is checked on failure; the test says nothing about what bytes holds
    // then.
    EXPECT_FALSE(free_bytes_on_current_drive(&bytes));
}

// --- the prompt --------------------------------------------------------------------

struct PromptCase {
    // More than a label: two rows are recognised by this exact text in the loop below, and
    // rewording one there or here silently drops its extra screen check.
    const char* what;
    const char* destination;  // the configured default
    std::string keys;
    // 1 when the destination is accepted, 0 when the prompt is left with Esc.
    int16_t result;
    const char* destination_after;
    char current_after;
    const char* current_directory;  // host path of "X" below top, on the current drive
    std::vector<std::string> created;
    int32_t required = 0;  // required_bytes
    char not_ready = 0;    // a drive that answers the free-space call with FFFFh
};

TEST_F(Destination, PromptAcceptsCreatesAndAppendsOneBackslash) {
    // C:\PV-LITE has ten characters, so <Bs*10> empties the field before new text is typed, and
    // lower-case input comes back in capitals. In the refused rows the first Enter submits, the
    // next key closes the box and Esc leaves the prompt that returns.
    const PromptCase cases[] = {
        {"the default", "C:\\PV-LITE", "<Enter>", 1, "C:\\PV-LITE\\", 'C', "c/PV-LITE/X", {"c/PV-LITE/"}},
        {"a default with its backslash",
         "C:\\PV-LITE\\",
         "<Enter>",
         1,
         "C:\\PV-LITE\\",
         'C',
         "c/PV-LITE/X",
         {"c/PV-LITE/"}},
        {"a drive alone", "C:\\PV-LITE", "<Bs*10>d:<Enter>", 1, "D:\\", 'D', "d/X", {}},
        {"a drive root", "C:\\PV-LITE", "<Bs*10>d:\\<Enter>", 1, "D:\\", 'D', "d/X", {}},
        // Made current, it would move the place its prefix names.
        {"a relative path is refused",
         "C:\\PV-LITE",
         "<Bs*10>old\\new<Enter><Enter><Esc>",
         0,
         "OLD\\NEW\\",
         'C',
         "c/X",
         {}},
        // Esc leaves the current drive and directory as they were at the start.
        {"Esc at once: the text still gains its backslash", "C:\\OLD", "<Esc>", 0, "C:\\OLD\\", 'C', "c/X", {}},
        {"Esc after a refused entry on another drive: back on the drive of the start",
         "C:\\PV-LITE",
         "<Bs*10>d:\\x\\q:<Enter><Enter><Esc>",
         0,
         "D:\\X\\Q:\\",
         'C',
         "c/X",
         {"d/X/"}},
        {"Esc after a refusal for space: the directory made for it is not entered",
         "C:\\PV-LITE",
         "<Enter><Enter><Esc>",
         0,
         "C:\\PV-LITE\\",
         'C',
         "c/X",
         {"c/PV-LITE/"},
         INT32_MAX},
        // With no disk in it a drive cannot say how much room it has.
        {"a drive that is not ready is invalid, whatever the requirement",
         "C:\\PV-LITE",
         "<Bs*10>a:\\<Enter><Enter><Esc>",
         0,
         "A:\\",
         'C',
         "c/X",
         {},
         0,
         'A'},
        {"Esc after a refused entry keeps it and its levels",
         "C:\\PV-LITE",
         "<Bs*10>c:\\new\\q:\\x<Enter><Enter><Esc>",
         0,
         "C:\\NEW\\Q:\\X\\",
         'C',
         "c/X",
         {"c/NEW/"}},
        {"a retry starts from the refused text",
         "C:\\PV-LITE",
         "<Bs*10>q:\\x<Enter><Enter><Bs>y<Enter><Enter><Esc>",
         0,
         "Q:\\Y\\",
         'C',
         "c/X",
         {}},
        {"an empty entry is invalid", "C:\\PV-LITE", "<Bs*10><Enter><Enter><Esc>", 0, "\\", 'C', "c/X", {}},
        {"Down dismissing a box types nothing",
         "C:\\PV-LITE",
         "<Bs*10>q:\\x<Enter><Down><Esc>",
         0,
         "Q:\\X\\",
         'C',
         "c/X",
         {}},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // These figures give 64 * 65535 * 512 = 2,147,450,880 bytes, 32,767 short of INT32_MAX.
        // That is enough for the rows that require 0 and too little for the row that requires
        // INT32_MAX. They are set after SetUp because it resets the simulator.
        sim::set_free_space('C', 64, 65535, 512);
        sim::set_free_space('D', 64, 65535, 512);
        if (c.not_ready != 0) sim::set_drive_not_ready(c.not_ready);
        installer_config.required_bytes = c.required;
        support::set_config_text(installer_config.destination, c.destination);
        support::push_script(c.keys);
        support::KeyWaitRecorder waits;
        // The prompt edits the configured text in place, so the same buffer supplies the default
        // and is read again below for the outcome.
        EXPECT_EQ(choose_destination(installer_config.destination.text, installer_config.required_bytes),
                  c.result == 1);
        // Together these two checks pin the script exactly: no key is left unread, and the prompt
        // never waits for one more than was given.
        EXPECT_EQ(sim::keys_left(), 0u);
        EXPECT_FALSE(sim::script_ran_out());
        EXPECT_STREQ(installer_config.destination.text, c.destination_after);
        EXPECT_EQ(get_current_drive(), c.current_after - 'A');
        // Resolving a bare relative name reveals the current directory. c/PV-LITE/X means the new
        // directory was entered, c/X that the user is still at the root.
        EXPECT_EQ(host::host_path_of("X"), top().file(c.current_directory));
        std::vector<std::string> expected = {"c/FILE", "c/OLD/"};
        expected.insert(expected.end(), c.created.begin(), c.created.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(tree(), expected);
        if (std::string(c.what) == "Down dismissing a box types nothing") {
            ASSERT_GE(waits.screens().size(), 2u);
            // The last recorded screen is the prompt waiting for Esc, after Down closed the box.
            // The two blanks behind the text show that the key added nothing.
            EXPECT_EQ(support::row_text(waits.screens().back(), 13, 10, 15), "Q:\\X  ");
        }
        if (c.not_ready != 0) {
            ASSERT_GE(waits.screens().size(), 2u);
            // The last wait is the returned prompt, so the box is on the screen before it. Columns
            // 5 to 35 are exactly the 31 characters of the message.
            EXPECT_EQ(support::row_text(waits.screens()[waits.screens().size() - 2], 11, 5, 35),
                      "Error: Invalid drive/directory.");
        }
        if (std::string(c.what) == "a retry starts from the refused text") {
            // Ten Backspaces, four characters, Enter, the box: the second
            // prompt's first key.
            ASSERT_GT(waits.screens().size(), 16u);
            // The blank after X shows that the closing backslash is not in the retried field yet.
            // One Backspace therefore removes X itself, y makes it Q:\Y, and the backslash is
            // there once the prompt has been left.
            EXPECT_EQ(support::row_text(waits.screens()[16], 13, 10, 14), "Q:\\X ");
        }
    }
}

}  // namespace
