// The one-line editor and its text helpers, driven by scripted keys on the
// simulated backend.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "destination/line_editor.h"
#include "platform/sim/sim_platform.h"
#include "screen/text_screen.h"
#include "support/golden_screen.h"
#include "support/run_scene.h"

namespace {

// Scripted keys go through edit_line on a simulated 80-column screen, and each table row states
// what must come back and what must be showing when the last key is read. The fixture starts each
// test from a reset simulator with no half-read key. Two further tests reuse the editor with other
// aims: the cursor's bounds at each key wait, and a buffer that earlier calls have filled. The
// last two call the character and text helpers directly, without a screen.
constexpr int field_column = 10;
constexpr int field_row = 13;
constexpr uint8_t field_attribute = 23;
// The installer's cursor while the editor is called: hidden, somewhere
// else on the screen.
constexpr BiosCursor caller_cursor{32, 0, 2, 19};

// Runs through the alphabet and starts again after 26, so neighbouring characters differ and a
// lost or shifted one shows. letters(61) ends in I, since 60 % 26 = 8.
std::string letters(int n, char first = 'A') {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
    return s;
}

// after and field are separate because they can differ: Esc keeps the caller's text while the
// field still shows the edits, and a 70-character text comes back whole from a field that shows
// 62.
struct EditCase {
    const char* what;
    std::string text;  // given
    int width;
    std::string keys;           // the last key is Enter or Esc
    int16_t result;             // 1 for Enter, -1 for Esc
    std::string after;          // the caller's text afterwards
    std::string field;          // the field at the last key, padded with blanks
    // Counted from 0 at the field's first cell; the check adds field_column, so index 61 is column
    // 71.
    int cursor;                 // cursor index at the last key
    int shape_start;            // cursor shape at the last key: 4 (insert) or 6 (overwrite), to line 7
    bool down_pending = false;  // a Down key read just before the call left its scan code
    const char* golden = nullptr;
};

class LineEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        // read_key can hold the second half of an extended key for its next call. Left over from
        // another test, it would arrive before the script.
        support::drain_pending_scan_code();
    }
    void TearDown() override { sim::reset(); }
};

// With a width of 62 the counted text ends at 61, and cell 62 can hold one more, uncounted
// character. After 61 letters the cursor is at index 61; B appears there and the cursor stays; C
// then replaces B. End, Right and Del stop short of that character, while overwriting it makes it
// count.
TEST_F(LineEditor, EditsByTheKeyTable) {
    const std::string t61 = letters(61), t62 = letters(62), t70 = letters(70);
    const std::string a61(61, 'A');
    // Script names stand in angle brackets, with a repeat count after an asterisk: <Left*2> is two
    // keys. A literal "<" is therefore written <lt>.
    const EditCase cases[] = {
        {"an empty text: nothing moves or goes", "", 62, "<Bs><Del><Left><Right><Home><End><Enter>", 1, "", "", 0, 4},
        {"10 characters: the cursor starts behind them", "C:\\PV-LITE", 62, "<Enter>", 1, "C:\\PV-LITE", "C:\\PV-LITE",
         10, 4, false, "editor_start"},
        {"letters are entered as capitals", "", 62, "c:\\pv-lite<Enter>", 1, "C:\\PV-LITE", "C:\\PV-LITE", 10, 4},
        {"refused characters change nothing", "AB", 62, " \"*+,/;<lt>=>?[]^|<Enter>", 1, "AB", "AB", 2, 4},
        {"other punctuation and bytes above 127 are taken", "", 62, "._-!#$%&'(){}~@`:\\\x80\xE1\xFF<Enter>", 1,
         "._-!#$%&'(){}~@`:\\\x80\xE1\xFF", "._-!#$%&'(){}~@`:\\\x80\xE1\xFF", 21, 4},
        {"control codes are entered", "C:", 62, "<Tab>\x01\x1F\x7F<Enter>", 1, "C:\t\x01\x1F\x7F", "C:\t\x01\x1F\x7F",
         6, 4, false, "editor_control_codes"},
        {"Ins once: overwrite", "ABC", 62, "<Ins><Enter>", 1, "ABC", "ABC", 3, 6},
        {"Ins twice: insert again", "ABC", 62, "<Ins><Ins><Enter>", 1, "ABC", "ABC", 3, 4},
        {"overwrite behind the text extends it", "ABC", 62, "<Ins>X<Enter>", 1, "ABCX", "ABCX", 4, 6},
        {"overwrite inside the text replaces", "ABC", 62, "<Ins><Home>XY<Enter>", 1, "XYC", "XYC", 2, 6},
        {"insert inside the text moves the rest right", "ABC", 62, "<Home><Right>X<Enter>", 1, "AXBC", "AXBC", 2, 4},
        {"61 typed into an empty field leave the cursor in cell 62", "", 62, "<A*61><Enter>", 1, a61, a61, 61, 4},
        {"the 62nd is shown in cell 62, the cursor stays", "", 62, "<A*61>B<Enter>", 1, a61 + "B", a61 + "B", 61, 4},
        {"a 63rd replaces it", "", 62, "<A*61>BC<Enter>", 1, a61 + "C", a61 + "C", 61, 4},
        {"61 characters, insert inside: the character is replaced", t61, 62, "<Home>XY<Enter>", 1, "XY" + t61.substr(2),
         "XY" + t61.substr(2), 2, 4},
        {"Del behind the text does nothing", "ABC", 62, "<Del><Enter>", 1, "ABC", "ABC", 3, 4},
        {"Backspace in the first cell does nothing", "ABC", 62, "<Home><Bs><Enter>", 1, "ABC", "ABC", 0, 4},
        {"Backspace removes the character before the cursor", "ABCD", 62, "<Left*2><Bs><Enter>", 1, "ACD", "ACD", 1, 4},
        {"Del removes the character under the cursor", "ABCD", 62, "<Home><Right><Del><Enter>", 1, "ACD", "ACD", 1, 4},
        {"Left stops at the first cell", "AB", 62, "<Left*5><Enter>", 1, "AB", "AB", 0, 4},
        {"Right stops at the text's end", "ABC", 62, "<Home><Right*5><Enter>", 1, "ABC", "ABC", 3, 4},
        {"End goes to the counted end", "ABCD", 62, "<Home><End><Enter>", 1, "ABCD", "ABCD", 4, 4},
        {"62 given characters: the cursor starts on the last", t62, 62, "Z<Enter>", 1, t62.substr(0, 61) + "Z",
         t62.substr(0, 61) + "Z", 61, 4},
        {"Right stops at the last cell", t62, 62, "<Home><Right*70><Enter>", 1, t62, t62, 61, 4},
        {"a longer text shows its start and comes back whole", t70, 62, "<Home>X<Enter>", 1, "X" + t70.substr(1),
         "X" + t70.substr(1, 61), 1, 4},
        {"the uncounted last character: End, Right and Del leave it", t61, 62, "<End>Z<End><Right><Del><Enter>", 1,
         t61 + "Z", t61 + "Z", 61, 4, false, "editor_full_field"},
        {"deleting before it keeps it uncounted; overwriting it counts it", t61, 62,
         "<End>Z<Home><Del><End><Ins>Y<Enter>", 1, t61.substr(1) + "Y", t61.substr(1) + "Y", 61, 6},
        {"a field of one cell takes one character", "", 1, "AB<Enter>", 1, "B", "B", 0, 4},
        {"Esc after changes leaves the caller's text", "C:\\PV-LITE", 62, "<Bs*3>XYZ<Esc>", -1, "C:\\PV-LITE",
         "C:\\PV-LXYZ", 10, 4},
        {"keys without a meaning do nothing", "AB", 62, "<Up><Down><PgUp><PgDn><F1><F10><0x8500><Enter>", 1, "AB", "AB",
         2, 4},
        {"a scan code left pending before the editor is dropped", "C:\\", 62, "<Enter>", 1, "C:\\", "C:\\", 3, 4, true},
        {"Ctrl-C and Ctrl-Break (one BIOS word) leave as Esc does", "C:\\PV-LITE", 62, "<Bs>X<0x2E03>", -1,
         "C:\\PV-LITE", "C:\\PV-LITX", 10, 4},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, so each row clears the simulator again for itself.
        sim::reset();
        support::drain_pending_scan_code();
        if (c.down_pending) {
            sim::push_keys({sim::key_down});
            // An extended key is read in two calls, first 0 and then its scan code. One call
            // leaves the Down code waiting, and the editor must not take it as its first key.
            ASSERT_EQ(read_key(), 0);
        }
        sim::set_cursor(caller_cursor);
        // Taken after the cursor is set and before the editor draws, so it is the base on which
        // the expected screen is built.
        const support::Screen before = support::current_screen();
        support::push_script(c.keys);
        char text[300] = {};
        // No terminator is copied; the zeroed array supplies it. The longest text in the table has
        // 70 characters.
        std::memcpy(text, c.text.data(), c.text.size());
        int16_t result = 0;
        std::vector<support::Screen> waits;
        {
            // The recorder keeps one screen for each wait for a key. The screens are copied out
            // before it goes out of scope.
            support::KeyWaitRecorder recorder;
            result = edit_line(text, field_column, field_row, static_cast<uint8_t>(c.width), field_attribute) ? 1 : -1;
            waits = recorder.screens();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(text), c.after);
        // Together these two pin the exit to the last key: leaving early would leave keys behind,
        // and asking for another would run the script out.
        EXPECT_EQ(sim::keys_left(), 0u);
        EXPECT_FALSE(sim::script_ran_out());
        // back() on an empty vector is undefined, so the test stops here if the editor never
        // waited.
        ASSERT_FALSE(waits.empty());

        // At the last key: the field and nothing else drawn, the cursor in
        // its cell with the mode's shape.
        const support::Screen& last = waits.back();
        std::string field = c.field;
        field.resize(static_cast<std::size_t>(c.width), ' ');
        support::Screen expected = before;
        for (int i = 0; i < c.width; ++i) {
            // A cell is two bytes, character then attribute, and the position constants count from
            // 1. The field's first cell is (12 * 80 + 9) * 2 = 1938.
            const std::size_t at = static_cast<std::size_t>(((field_row - 1) * 80 + field_column - 1 + i) * 2);
            expected.cells[at] = static_cast<uint8_t>(field[static_cast<std::size_t>(i)]);
            expected.cells[at + 1] = field_attribute;
        }
        expected.cursor = support::ScreenCursor{field_column + c.cursor, field_row, c.shape_start, 7};
        // The whole screen is compared, so a character drawn one cell past the field fails as
        // well.
        EXPECT_EQ(support::screen_difference(expected, last), "");
        // The golden text below names position and width as fixed words, so a row with a golden
        // screen needs width 62.
        if (c.golden != nullptr)
            EXPECT_GOLDEN_SCREEN(c.golden, last,
                                 std::string("The line editor at (10, 13), 62 cells wide: ") + c.what + ".");

        // Afterwards: the cursor back where and as it was, and no redraw
        // for the final key.
        const BiosCursor now = sim::cursor();
        EXPECT_EQ(now.column, caller_cursor.column);
        EXPECT_EQ(now.row, caller_cursor.row);
        EXPECT_EQ(now.shape_start, caller_cursor.shape_start);
        EXPECT_EQ(now.shape_end, caller_cursor.shape_end);
        EXPECT_EQ(support::current_screen().cells, last.cells);
    }
}

// Every key waits with the cursor inside the field, whatever came before.
TEST_F(LineEditor, CursorStaysInsideTheFieldAtEveryKey) {
    // Moves and deletes past both ends, then fills the 20 cells in overwrite mode with more
    // letters than fit, and shortens the text again before the last End.
    const std::string script = "<End><Right*3>QQQ<Home><Del*4><Ins><A*70><Left*2><Bs*5><End>W<Enter>";
    char text[300] = {};
    std::strcpy(text, "C:\\SOME\\PATH");
    support::push_script(script);
    support::KeyWaitRecorder recorder;
    edit_line(text, field_column, field_row, 20, field_attribute);
    // One wait for each scripted key, extended ones included; a missing or additional wait would
    // make the loop below check the wrong set of screens.
    ASSERT_EQ(recorder.screens().size(), support::parse_keys(script).size());
    for (const support::Screen& s : recorder.screens()) {
        ASSERT_TRUE(s.cursor.has_value());
        EXPECT_GE(s.cursor->column, field_column);
        // The last of the 20 cells is field_column + 19.
        EXPECT_LE(s.cursor->column, field_column + 19);
        EXPECT_EQ(s.cursor->row, field_row);
    }
    EXPECT_STREQ(text, "AAAAAAAAAAAAAAW");
}

// The editor's buffer is shared by every call; what an earlier, longer
// text left behind must not join a later text at its uncounted end.
TEST_F(LineEditor, EarlierTextsLeaveNothingBehindTheField) {
    char text[300] = {};
    std::strcpy(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    support::push_script("<Esc>");
    // Esc returns false but has still loaded the 26 letters into the editor's buffer.
    ASSERT_FALSE(edit_line(text, field_column, field_row, 62, field_attribute));

    struct Case {
        const char* given;
        int width;
        const char* keys;
        const char* after;
    };
    // Each width is one more than the given length, so Q lands in the uncounted last cell. For
    // "12", Q goes to index 2; a D left at index 3 by the alphabet would turn the result into
    // "12QDEF" and so on.
    const Case cases[] = {
        {"", 1, "Q<Enter>", "Q"},
        {"12", 3, "<End>Q<Enter>", "12Q"},
        {"1234", 5, "<End>Q<Enter>", "1234Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // Loads the alphabet again before each row, as the row before has put a short text in the
        // editor's buffer.
        std::strcpy(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        support::push_script("<Enter>");
        ASSERT_TRUE(edit_line(text, field_column, field_row, 62, field_attribute));
        // Clears the caller's own array too, so that a stray letter in the result can only have
        // come from the editor.
        std::memset(text, 0, sizeof text);
        std::strcpy(text, c.given);
        support::push_script(c.keys);
        ASSERT_TRUE(edit_line(text, field_column, field_row, static_cast<uint8_t>(c.width), field_attribute));
        EXPECT_STREQ(text, c.after);
    }
}

TEST(IsPathChar, RefusesFifteenCharactersAndTakesTheCodeAsASignedByte) {
    const std::string refused = " \"*+,/;<=>?[]^|";
    // Code 0 counts as accepted: the list is searched by its length, which leaves out the
    // terminator.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(is_path_char(code), refused.find(static_cast<char>(code)) == std::string::npos) << "code " << code;
    // 256 + 32 is 288, whose low byte is 32, a blank: the higher bits must not matter.
    EXPECT_FALSE(is_path_char(256 + ' '));
    EXPECT_TRUE(is_path_char(-31));  // 225 as a signed byte
}

TEST(TextHelpers, InsertDeleteAndClearTail) {
    struct Insert {
        const char* text;
        char character;
        int16_t position;
        const char* result;
    };
    // The positions cover the start, the middle and the terminator's own place, where inserting is
    // appending.
    for (const Insert& c : std::initializer_list<Insert>{
             {"ABC", 'X', 0, "XABC"}, {"ABC", 'X', 1, "AXBC"}, {"ABC", 'X', 3, "ABCX"}, {"", 'X', 0, "X"}}) {
        char buffer[8] = {};
        std::strcpy(buffer, c.text);
        insert_char(buffer, c.character, c.position);
        EXPECT_STREQ(buffer, c.result) << c.text << " at " << c.position;
    }

    struct Delete {
        const char* text;
        int16_t position;
        const char* result;
    };
    for (const Delete& c :
         std::initializer_list<Delete>{{"ABCD", 0, "BCD"}, {"ABCD", 1, "ACD"}, {"ABCD", 3, "ABC"}, {"A", 0, ""}}) {
        char buffer[8];
        // The filler shows how far the call writes. Deleting at 1 in "ABCD" gives "ACD" with a
        // zero at index 3; the old zero at 4 and the # at 5 must remain.
        std::memset(buffer, '#', sizeof buffer);
        std::strcpy(buffer, c.text);
        delete_char(buffer, c.position);
        EXPECT_STREQ(buffer, c.result) << c.text << " at " << c.position;
        const std::size_t old_end = std::strlen(c.text);
        EXPECT_EQ(buffer[old_end], 0) << "the old terminator stays";
        EXPECT_EQ(buffer[old_end + 1], '#') << "nothing behind it is touched";
    }

    struct Clear {
        const char* what;
        std::string bytes;
        uint8_t count;
        std::string result;
    };
    // The lengths are explicit because the bytes contain zeros. In the first row the zero at index
    // 2 is found within 6 bytes, so 2 to 5 are cleared and the # at 6 stays.
    const Clear clears[] = {
        {"from the terminator to count", std::string("AB\0xyz#", 7), 6, std::string("AB\0\0\0\0#", 7)},
        {"no NUL among the first count bytes", "ABxyz#", 2, "ABxyz#"},
        {"count 0", std::string("\0xyz", 4), 0, std::string("\0xyz", 4)},
        {"a NUL at the last counted byte", std::string("ABC\0x", 5), 4, std::string("ABC\0x", 5)},
    };
    for (const Clear& c : clears) {
        std::string buffer = c.bytes;
        clear_tail(buffer.data(), c.count);
        // Comparing as std::string covers the bytes behind the first zero, which a C string
        // comparison would not see.
        EXPECT_EQ(buffer, c.result) << c.what;
    }
}

}  // namespace
