// The text screen, the crunched progress screen, boxes and dialogs, and the
// progress panel, on the simulated backend's cells; and the golden screen
// format that stores them.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "installer/archive.h"
#include "installer/installer_config.h"
#include "platform/host/host_platform.h"
#include "platform/sim/sim_platform.h"
#include "screen/crunched_screen.h"
#include "screen/dialogs.h"
#include "screen/progress_panel.h"
#include "screen/text_screen.h"
#include "support/golden_screen.h"
#include "support/run_scene.h"
#include "unpack/extract.h"

using support::Screen;

namespace {

// A background that nothing the installer writes looks like, so that every
// changed cell shows.
constexpr uint8_t marker_character = 0xFA;
constexpr uint8_t marker_attribute = 0x5A;

// The screen a test expects, written cell by cell from the descriptions of
// the layouts; writes run on linearly past column 80 as on the screen.
struct Model {
    // Character and attribute bytes alternate, the character first, so cell number i starts at
    // byte 2 * i. The cursor part of the Screen is left as constructed or copied, since the
    // drawing helpers touch nothing but cells.
    Screen screen;

    // Steps by two to fill each cell's pair of bytes. Without arguments it gives the marker
    // background, so Model() stands for a screen on which nothing was drawn.
    explicit Model(uint8_t character = marker_character, uint8_t attribute = marker_attribute) {
        for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
            screen.cells[i] = character;
            screen.cells[i + 1] = attribute;
        }
    }
    explicit Model(const Screen& from) : screen(from) {}

    // Byte offset of a one-based cell: (1, 1) is 0, (1, 2) is 160 and (80, 25) is 3998. Column 81
    // of row 1 also gives 160, which is how writes run on into the next row. Nothing is
    // range-checked here, so a caller must keep its cells within the 25 rows.
    static std::size_t at(int column, int row) { return static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2); }
    Model& cell(int column, int row, uint8_t character, uint8_t attribute) {
        screen.cells[at(column, row)] = character;
        screen.cells[at(column, row) + 1] = attribute;
        return *this;
    }
    // A count of zero or less writes nothing. The panel test relies on this when the bar is full
    // and no empty cells remain to be drawn after it. A count above 80 covers several rows.
    Model& span(int column, int row, int count, uint8_t character, uint8_t attribute) {
        for (int i = 0; i < count; ++i) {
            const std::size_t offset = at(column, row) + static_cast<std::size_t>(i) * 2;
            screen.cells[offset] = character;
            screen.cells[offset + 1] = attribute;
        }
        return *this;
    }
    // Columns first to last of one row.
    Model& columns(int first, int last, int row, uint8_t character, uint8_t attribute) {
        return span(first, row, last - first + 1, character, attribute);
    }
    // The cast keeps bytes above 127 as they are where char is signed. The text sets both bytes of
    // each cell it covers, so it must be applied after any fill of the same area.
    Model& text(int column, int row, const std::string& text, uint8_t attribute) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t offset = at(column, row) + i * 2;
            screen.cells[offset] = static_cast<uint8_t>(text[i]);
            screen.cells[offset + 1] = attribute;
        }
        return *this;
    }
    // Replaces the attribute alone. The character under a shadow stays, whatever the background
    // held there.
    Model& darken(int column, int row) {
        screen.cells[at(column, row) + 1] = 8;
        return *this;
    }
    // Puts the model's cells on the simulated screen, so that a test can start from a known
    // background. The cursor is not passed on.
    void show() const { sim::set_screen(screen.cells.data()); }
};

// Reports through EXPECT, not ASSERT, so a mismatch in one row of a table does not stop the rows
// after it. Callers add SCOPED_TRACE to tell which case differed.
void expect_screen(const Model& expected) {
    const std::string difference = support::screen_difference(expected.screen, support::current_screen());
    EXPECT_TRUE(difference.empty()) << difference;
}

// The geometry table of a box: blank side columns, the frame, a blank
// interior, and the shadow strips that keep their characters.
void model_box(Model& m, int left, int top, int right, int bottom, uint8_t attribute) {
    // The frame lies one column inside the blank sides. For left 2, top 9, right 75, bottom 13 the
    // blanks are columns 2 and 76, and the frame runs from column 3 to column 75.
    for (int r = top; r <= bottom; ++r) {
        m.cell(left, r, ' ', attribute).cell(right + 1, r, ' ', attribute);
        const bool edge = r == top || r == bottom;
        m.cell(left + 1, r, edge ? (r == top ? 218 : 192) : 179, attribute);
        m.cell(right, r, edge ? (r == top ? 191 : 217) : 179, attribute);
        // With right = left + 2 this range is empty and the two corners touch: left 10 and right
        // 12 put them in columns 11 and 12.
        for (int c = left + 2; c <= right - 1; ++c) m.cell(c, r, edge ? 196 : ' ', attribute);
    }
    // The side shadow starts one row below the top, and the strip under the box starts two columns
    // in from the left. For the box 2, 9, 75, 13 that is columns 77-78 of rows 10-13 and columns
    // 4-78 of row 14. A shadow therefore needs right + 3 and bottom + 1 to be on the screen.
    for (int r = top + 1; r <= bottom; ++r) m.darken(right + 2, r).darken(right + 3, r);
    for (int c = left + 2; c <= right + 3; ++c) m.darken(c, bottom + 1);
}

// The progress screen as its layout describes it, the banner aside.
Model model_progress_screen() {
    // Everything not set below keeps this pattern, row 1 included, where the title goes later. The
    // calls depend on their order: blanks are laid down first and labels are written over them.
    Model m(177, 23);
    m.cell(29, 2, ' ', 23).text(30, 2, "Installation Program ", 30);
    for (int r = 7; r <= 15; ++r) m.cell(8, r, ' ', 23).cell(71, r, ' ', 31);
    m.cell(9, 7, 218, 31).cell(10, 7, 196, 31).cell(11, 7, ' ', 31);
    m.text(12, 7, "Please wait - extracting files! ", 30);
    m.columns(44, 69, 7, 196, 31).cell(70, 7, 191, 31);
    for (int r = 8; r <= 14; ++r) m.cell(9, r, 179, 31).cell(70, r, 179, 31);
    m.cell(9, 15, 192, 31).columns(10, 69, 15, 196, 31).cell(70, 15, 217, 31);
    for (int r : {8, 11, 14}) m.columns(10, 69, r, ' ', 31);
    for (int r : {9, 10, 12, 13}) m.columns(10, 11, r, ' ', 31);
    // "Current file" ends in column 23 and its colon is set apart in column 28, to line up with
    // "Percent complete:", which is 17 characters long and fills columns 12-28.
    m.columns(12, 69, 9, ' ', 23).text(12, 9, "Current file", 23).cell(28, 9, ':', 23);
    m.text(12, 10, "Percent complete:", 23).columns(29, 33, 10, ' ', 23);
    // Columns 36-65 are the 30 cells of the empty bar. The panel tests count filled cells from
    // column 36.
    m.cell(34, 10, '[', 31).cell(35, 10, ' ', 31).columns(36, 65, 10, 176, 23).cell(66, 10, ' ', 23);
    m.cell(67, 10, ']', 31).columns(68, 69, 10, ' ', 31);
    m.columns(12, 69, 12, ' ', 23).text(12, 12, "Number", 23).cell(28, 12, ':', 23).text(36, 12, "Current:", 23);
    m.columns(12, 69, 13, ' ', 23).text(12, 13, "Of (total files):", 23);
    // The shadow has the same offsets as in model_box for left 8, top 7, right 70, bottom 15. Its
    // character is 177 because that is the background it falls on.
    for (int r = 8; r <= 15; ++r) m.cell(72, r, 177, 8).cell(73, r, 177, 8);
    m.columns(10, 73, 16, 177, 8);
    return m;
}

void draw_progress_screen_with(const std::string& title) { draw_progress_screen(progress_screen, title.c_str()); }

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        // read_key holds the scan code of an extended key between calls. One left over from an
        // earlier test would be returned here as a key that this test did not push.
        support::drain_pending_scan_code();
        support::restore_default_config();
        Model().show();
    }
    void TearDown() override {
        // Asked before the reset below, while the state of this test's key script still stands. It
        // catches code that waits for more keys than the test supplied.
        EXPECT_FALSE(sim::script_ran_out()) << "the test gave too few keys";
        sim::reset();
    }
};

// --- the golden format ---------------------------------------------------------

TEST(GoldenFormat, EveryCellAndCursorSurvivesRenderingAndParsing) {
    // The fixed seed gives the same attributes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    Screen screen;
    for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
        // The cell number runs from 0 to 1999 and wraps at 256. Seven full rounds take 1792 cells,
        // and the remaining 208 give the values 0 to 207 once more.
        screen.cells[i] = static_cast<uint8_t>(i / 2);         // every character, 7 times over
        screen.cells[i + 1] = static_cast<uint8_t>(random());  // attributes of every kind
    }
    screen.cells[1] = 0x17;  // at least one fixed letter
    screen.cursor = support::ScreenCursor{80, 25, 32, 0};
    std::string error;
    // The comment has two lines, so the parser must also cope with a line break inside it.
    const std::string text = support::render_screen(screen, "every byte\nsecond comment line");
    const auto parsed = support::parse_screen(text, &error);
    // Has to be an ASSERT: the next line dereferences the optional, which is undefined when
    // parsing failed.
    ASSERT_TRUE(parsed.has_value()) << error << "\n" << text;
    EXPECT_EQ(*parsed, screen);

    // A screen without a cursor must come back without one. The optional is compared directly
    // here, and an empty one is unequal to any Screen, so a refused parse fails too and prints its
    // reason.
    screen.cursor.reset();
    EXPECT_EQ(support::parse_screen(support::render_screen(screen, ""), &error), screen) << error;
}

TEST(GoldenFormat, MalformedFixturesAreRefusedWithAReason) {
    Screen screen;
    screen.cells.fill(0x20);
    const std::string good = support::render_screen(screen, "blank");
    std::string error;
    // The cases below are this text with one thing damaged. If the undamaged text were refused,
    // their refusals would prove nothing.
    ASSERT_TRUE(support::parse_screen(good, &error).has_value()) << error;

    struct Case {
        const char* what;
        std::string text;
    };
    std::string short_row = good;
    // The first match of the row label is in the character part, which comes before the
    // attributes. The label is four characters long, so the erase removes the row's first cell and
    // leaves 79.
    short_row.erase(short_row.find(" 3 |") + 4, 1);
    std::string unknown_symbol = good;
    // The last match of the label lies in the attribute part. Offset 10 is past the four-character
    // label, so the seventh cell of row 7 is replaced.
    unknown_symbol[unknown_symbol.rfind(" 7 |") + 10] = 'Q';
    const Case cases[] = {
        {"no header", good.substr(good.find('\n') + 1)},
        {"a row of 79 cells", short_row},
        {"a symbol without a legend line", unknown_symbol},
        {"cut after the characters", good.substr(0, good.find("attributes"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the reason given for an earlier case would satisfy the check that this
        // case gives one.
        error.clear();
        EXPECT_FALSE(support::parse_screen(c.text, &error).has_value());
        EXPECT_FALSE(error.empty());
    }
}

// --- cells, text, fields, rows, cursor, keys -----------------------------------

TEST_F(ScreenTest, TextRunsOnPastColumn80AndFieldsAreCutOrPadded) {
    EXPECT_EQ(cell_address(1, 1), 0);
    EXPECT_EQ(cell_address(80, 25), 3998);
    EXPECT_EQ(cell_address(1, 2), 160);

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and each
        // states its arguments in full.
        void (*draw)();
        Model expected;
    };
    // The last row given to fill_rows is excluded: 3 to 24 fills the 21 rows 3 to 23, 5 to 5 fills
    // none, and it takes 25 to 26 to fill row 25. In the first case "ABC" at column 79 puts its C
    // in column 1 of row 2.
    const Case cases[] = {
        {"put_text at column 79", [] { put_text(79, 1, "ABC", 0x1F); }, Model().text(79, 1, "ABC", 0x1F)},
        {"put_text of an empty text", [] { put_text(5, 5, "", 0x1F); }, Model()},
        {"put_text of bytes above 127", [] { put_text(1, 25, "\xB3\xDB\xFF", 0x4F); },
         Model().text(1, 25, "\xB3\xDB\xFF", 0x4F)},
        {"put_field pads", [] { put_field(10, 13, 23, "ABC", 5); }, Model().text(10, 13, "ABC  ", 23)},
        {"put_field cuts", [] { put_field(10, 13, 23, "ABCDEFG", 5); }, Model().text(10, 13, "ABCDE", 23)},
        {"put_field of width 0", [] { put_field(10, 13, 23, "ABC", 0); }, Model()},
        {"put_field of an empty text", [] { put_field(79, 3, 23, "", 3); }, Model().text(79, 3, "   ", 23)},
        {"fill_rows 3 to 24", [] { fill_rows(3, 24, 177, 23); }, Model().span(1, 3, 21 * 80, 177, 23)},
        {"fill_rows 5 to 5", [] { fill_rows(5, 5, 177, 23); }, Model()},
        {"fill_rows 6 to 5", [] { fill_rows(6, 5, 177, 23); }, Model()},
        {"fill_rows 25 to 26", [] { fill_rows(25, 26, 'x', 7); }, Model().span(1, 25, 80, 'x', 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The background is restored for each case, since cells drawn by the one before would
        // otherwise count as differences.
        Model().show();
        c.draw();
        expect_screen(c.expected);
    }
}

TEST_F(ScreenTest, CursorOperationsSpeakOneBasedToCallersAndZeroBasedToTheBios) {
    set_cursor_shape(32, 0);
    // Neither 99 is an expected result, so an output that get_cursor_shape fails to write is
    // noticed.
    uint8_t start = 99, end = 99;
    get_cursor_shape(&start, &end);
    EXPECT_EQ(start, 32);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(sim::cursor().shape_start, 32);

    move_cursor(1, 1);
    EXPECT_EQ(sim::cursor().column, 0);
    EXPECT_EQ(sim::cursor().row, 0);
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(cursor_row(), 1);
    move_cursor(80, 25);
    EXPECT_EQ(sim::cursor().column, 79);
    EXPECT_EQ(sim::cursor().row, 24);
    EXPECT_EQ(cursor_column(), 80);
    EXPECT_EQ(cursor_row(), 25);
}

TEST_F(ScreenTest, ExtendedKeysArriveInTwoStepsAndTheScanCodeWaitsForAnyCaller) {
    // Each entry is a BIOS key word with the scan code in the high byte and the character in the
    // low byte. A low byte of 0 marks an extended key, which takes two reads: first 0, then the
    // scan code. The grey Up key has 0xE0 there, so it is read in one step as 224.
    sim::push_keys({sim::key_left, sim::key_left, sim::key('k'), 0x48E0 /* grey Up: E0, not extended */, 0x1C0D});
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), 75);
    EXPECT_EQ(sim::keys_left(), 4u);
    EXPECT_EQ(read_key(), 0);  // the caller stops here ...
    EXPECT_EQ(sim::keys_left(), 3u);
    EXPECT_EQ(read_key(), 75);  // ... and the next one reads a K without a key
    EXPECT_EQ(sim::keys_left(), 3u);
    EXPECT_EQ(read_key(), 'k');
    EXPECT_EQ(read_key(), 224);
    EXPECT_EQ(read_key(), 13);  // an ordinary key leaves nothing pending
    EXPECT_EQ(sim::keys_left(), 0u);

    // Scan codes above 127 come back negative, as the signed byte they are
    // kept in.
    sim::push_keys({0x8500});  // F11
    EXPECT_EQ(read_key(), 0);
    // 0x85 is 133, and 133 - 256 = -123.
    EXPECT_EQ(read_key(), -123);
}

TEST(UpcaseKey, FoldsOnlyAsciiLettersAndKeepsASignedByte) {
    // The code is cut to its low byte, folded if that is 97 to 122, and widened again with its
    // sign. So 353 becomes 97 and then 65, while 225 is no ASCII letter and comes back as 225 -
    // 256 = -31.
    const std::pair<int16_t, int16_t> cases[] = {
        {97, 65}, {122, 90},  {109, 77},  {65, 65},    {48, 48},  {0, 0},      {27, 27},
        {96, 96}, {123, 123}, {225, -31}, {128, -128}, {255, -1}, {129, -127}, {353, 65} /* 256 + 'a' */,
    };
    for (const auto& [code, folded] : cases) EXPECT_EQ(upcase_key(code), folded) << "code " << code;
}

TEST_F(ScreenTest, ConsoleTextGoesOutAsItStands) {
    print_console("Thanks\r\n\x01\xFF");
    print_console("");
    EXPECT_EQ(sim::take_console_output(), "Thanks\r\n\x01\xFF");
}

// --- the crunched format ----------------------------------------------------------

TEST_F(ScreenTest, CrunchedCodesDecodeAsTheirTableSays) {
    const std::string eighty(80, 'a'), eighty_five = std::string(80, 'a') + "bcdef";
    struct Case {
        const char* what;
        std::string bytes;
        uint16_t length;  // 0xFFFF: all of bytes
        Model expected;
    };
    // Builds the bytes one by one so that zeros are kept. A string made from a plain literal would
    // end at the first zero, and the case 25, 0 needs one.
    auto s = [](std::initializer_list<int> bytes) {
        std::string out;
        for (int b : bytes) out += static_cast<char>(b);
        return out;
    };
    // Decoding starts with attribute 0. Codes 25 and 26 are followed by a count one less than the
    // cells written, so 26, 79, 177 writes 80 cells. In 7, 27, 20 the attribute goes from 0x07 to
    // 0x87 and then to 0xC7. Code 24 goes by where the current row began, not by how far the text
    // ran: after 85 characters it leads to row 2, where B replaces the b already there. A code
    // whose operands are cut off writes nothing.
    const Case cases[] = {
        {"7, 17, 26, 79, 177 fills a row", s({7, 17, 26, 79, 177}), 0xFFFF, Model().span(1, 1, 80, 177, 0x17)},
        {"25, 0 is one blank", s({25, 0}), 0xFFFF, Model().cell(1, 1, ' ', 0)},
        {"26, 255, 65 is 256 cells", s({26, 255, 65}), 0xFFFF, Model().span(1, 1, 256, 'A', 0)},
        {"a run of a control value", s({26, 2, 7}), 0xFFFF, Model().span(1, 1, 3, 7, 0)},
        {"27 twice changes nothing", s({7, 27, 27, 'A'}), 0xFFFF, Model().cell(1, 1, 'A', 0x07)},
        {"20 after 27 keeps the blink", s({7, 27, 20, 'A'}), 0xFFFF, Model().cell(1, 1, 'A', 0xC7)},
        {"foreground keeps the background", s({20, 14, 'A', 9, 'B'}), 0xFFFF,
         Model().cell(1, 1, 'A', 0x4E).cell(2, 1, 'B', 0x49)},
        {"28 to 31 write nothing", s({7, 28, 29, 30, 31, 'A'}), 0xFFFF, Model().cell(1, 1, 'A', 0x07)},
        {"10 characters, then a new row", std::string(10, 'a') + s({24, 'B'}), 0xFFFF,
         Model().span(1, 1, 10, 'a', 0).cell(1, 2, 'B', 0)},
        {"80 characters, then a new row", eighty + s({24, 'B'}), 0xFFFF,
         Model().span(1, 1, 80, 'a', 0).cell(1, 2, 'B', 0)},
        {"85 characters, then a new row", eighty_five + s({24, 'B'}), 0xFFFF,
         Model().span(1, 1, 80, 'a', 0).text(1, 2, "Bcdef", 0)},
        {"two new rows skip one", s({24, 24, 'B'}), 0xFFFF, Model().cell(1, 3, 'B', 0)},
        {"only the first length bytes", "ABC", 2, Model().text(1, 1, "AB", 0)},
        {"length 0", "ABC", 0, Model()},
        {"a run without its character", s({'A', 26, 5}), 0xFFFF, Model().cell(1, 1, 'A', 0)},
        {"blanks without their count", s({'A', 25}), 0xFFFF, Model().cell(1, 1, 'A', 0)},
        {"a run cut by the length", s({26, 5, 'x'}), 2, Model()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model().show();
        const uint16_t length = c.length == 0xFFFF ? static_cast<uint16_t>(c.bytes.size()) : c.length;
        draw_crunched(reinterpret_cast<const uint8_t*>(c.bytes.data()), cell_address(1, 1), length);
        expect_screen(c.expected);
    }
    // From a destination other than the top-left cell, rows go from there.
    Model().show();
    // The literal is split because c is a hex digit: written together, the escape would be read as
    // \x18c. The byte 0x18 is 24, the new row code, and it leads back to column 5, not to column
    // 1.
    draw_crunched(reinterpret_cast<const uint8_t*>("ab\x18"
                                                   "c"),
                  cell_address(5, 3), 4);
    expect_screen(Model().text(5, 3, "ab", 0).cell(5, 4, 'c', 0));
}

TEST_F(ScreenTest, ProgressScreenCoversTheScreenAsItsLayoutDescribes) {
    // An ASSERT, because the two checks below index the last bytes of an array of this size.
    ASSERT_EQ(progress_screen_size, 469);
    EXPECT_EQ(progress_screen[467], 24);  // a new row below the screen and a
    EXPECT_EQ(progress_screen[468], 0);   // colour code, which write nothing

    draw_crunched(progress_screen, cell_address(1, 1), progress_screen_size);
    const Screen drawn = support::current_screen();
    // Row 25: a 58-character banner beginning with a blank, blanks to
    // column 80, all light grey on blue; its wording is free.
    Model expected = model_progress_screen();
    // The banner's text is copied from the drawn screen, so the full comparison checks only its
    // attribute. The three checks after this one pin down where the wording begins and ends.
    expected.text(1, 25, support::row_text(drawn, 25), 23);
    EXPECT_EQ(support::row_text(drawn, 25, 1, 1), " ");
    EXPECT_NE(support::row_text(drawn, 25, 58, 58), " ");
    EXPECT_EQ(support::row_text(drawn, 25, 59, 80), std::string(22, ' '));
    expect_screen(expected);

    // The title goes over the middle of row 1, with the half-column
    // dropped for odd lengths.
    struct Case {
        const char* golden;
        std::string title;
        int column;
    };
    // The column is (80 - length) / 2 in whole numbers: 26 characters give 27, and 27 characters
    // give 26.5, cut to 26.
    const Case cases[] = {
        {"progress_screen_even_title", " Parvane Lite version 1.0 ", 27},
        {"progress_screen_odd_title", " Parvane Lite version 1.0b ", 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        draw_progress_screen_with(c.title);
        // The title is added to a copy, so expected stays untitled for the next case. Cells of row
        // 1 beside the title must still show the background pattern, which also proves that the
        // earlier title is gone.
        expect_screen(Model(expected).text(c.column, 1, c.title, 0x1E));
        EXPECT_GOLDEN_SCREEN(c.golden, support::current_screen(),
                             "The progress screen with the title \"" + c.title + "\" (" +
                                 std::to_string(c.title.size()) + " characters) from column " +
                                 std::to_string(c.column) + " of row 1.");
    }
}

// --- boxes and dialogs ---------------------------------------------------------------

TEST_F(ScreenTest, BoxesFollowTheirGeometryAndShadowsKeepTheirCharacters) {
    struct Case {
        int left, top, right, bottom;
        uint8_t attribute;
    };
    const Case cases[] = {
        {2, 9, 75, 13, 79},   // the one-line message
        {2, 8, 75, 13, 79},   // two lines, the overwrite question
        {7, 11, 73, 15, 56},  // the destination box
        {12, 9, 65, 13, 63},  // completion for 46 characters
        {10, 5, 12, 8, 31},   // right = left + 2: corners side by side
        {10, 5, 20, 6, 31},   // bottom = top + 1: no middle rows
        {1, 1, 77, 24, 23},   // the largest that keeps its shadow on the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "box " << c.left << "," << c.top << "," << c.right << "," << c.bottom);
        Model background;
        // Running letters make a shadow that moves or replaces characters visible, which a
        // background of one character would not. As 80 is not a multiple of 26, each row starts
        // two letters later than the row above.
        for (int i = 0; i < 2000; ++i)
            background.screen.cells[static_cast<std::size_t>(i) * 2] = static_cast<uint8_t>('a' + i % 26);
        background.show();
        draw_box(static_cast<uint8_t>(c.left), static_cast<uint8_t>(c.top), static_cast<uint8_t>(c.right),
                 static_cast<uint8_t>(c.bottom), c.attribute);
        Model expected = background;
        model_box(expected, c.left, c.top, c.right, c.bottom, c.attribute);
        expect_screen(expected);
    }

    // The message box's cells spelled out.
    Model().show();
    draw_box(2, 9, 75, 13, 79);
    const Screen box = support::current_screen();
    using Cell = std::pair<int, int>;  // character, attribute
    auto cell = [&](int column, int row) {
        const std::size_t at = Model::at(column, row);
        return Cell(box.cells[at], box.cells[at + 1]);
    };
    // The three kinds of cell checked below: marker character with the shadow attribute, marker
    // left alone, and blank in the box's own attribute.
    const Cell darkened(marker_character, 8), untouched(marker_character, marker_attribute), blank(' ', 79);
    for (int r = 9; r <= 13; ++r) {
        EXPECT_EQ(cell(2, r), blank);
        EXPECT_EQ(cell(76, r), blank);
    }
    EXPECT_EQ(cell(3, 9).first, 218);
    EXPECT_EQ(cell(75, 9).first, 191);
    EXPECT_EQ(cell(3, 13).first, 192);
    EXPECT_EQ(cell(75, 13).first, 217);
    EXPECT_EQ(support::row_text(box, 9, 4, 74), std::string(71, '\xC4'));
    EXPECT_EQ(support::row_text(box, 13, 4, 74), std::string(71, '\xC4'));
    for (int r = 10; r <= 13; ++r)
        for (int c = 77; c <= 78; ++c) EXPECT_EQ(cell(c, r), darkened);
    for (int c = 4; c <= 78; ++c) EXPECT_EQ(cell(c, 14), darkened);
    // The cells just outside the shadow: beside the top row, where it has not begun, and to the
    // left and right of the strip below the box.
    EXPECT_EQ(cell(77, 9), untouched);
    EXPECT_EQ(cell(3, 14), untouched);
    EXPECT_EQ(cell(79, 14), untouched);
}

TEST_F(ScreenTest, MessagesPutTheScreenBackAndLeaveAnExtendedKeysScanCode) {
    Model background;
    std::mt19937 random(3);
    // Both characters and attributes are random, so putting back just one of them, or the wrong
    // area, would show.
    for (uint8_t& byte : background.screen.cells) byte = static_cast<uint8_t>(random());
    background.show();

    // Must exist before the messages are shown. Each box is gone again by the time show_message
    // returns, so its look can be checked only in the screen recorded while it waited for a key.
    support::KeyWaitRecorder waits;
    sim::push_keys({sim::key('x'), sim::key('y'), sim::key_f1});
    show_message("one line", nullptr);
    expect_screen(background);
    show_message("empty second line", "");
    expect_screen(background);
    show_message("first", "second");
    expect_screen(background);
    // The screens are indexed 0 to 2 below, so a missing one must stop the test here.
    ASSERT_EQ(waits.screens().size(), 3u);

    // Without a second text the box starts in row 9 with its line in row 11. Any second text, even
    // an empty one, moves the top to row 8 and the first line to row 10.
    Model one(background);
    model_box(one, 2, 9, 75, 13, 79);
    one.text(5, 11, "one line", 71);
    EXPECT_EQ(support::screen_difference(one.screen, waits.screens()[0]), "");
    Model empty_second(background);
    model_box(empty_second, 2, 8, 75, 13, 79);  // an empty text is a second line
    empty_second.text(5, 10, "empty second line", 71);
    EXPECT_EQ(support::screen_difference(empty_second.screen, waits.screens()[1]), "");
    Model two(background);
    model_box(two, 2, 8, 75, 13, 79);
    two.text(5, 10, "first", 71).text(5, 11, "second", 71);
    EXPECT_EQ(support::screen_difference(two.screen, waits.screens()[2]), "");

    EXPECT_EQ(read_key(), 0x3B);  // F1's scan code, without a key
    EXPECT_EQ(sim::keys_left(), 0u);
}

TEST_F(ScreenTest, OverwriteQuestionIsAnsweredOnlyByN) {
    struct Case {
        uint16_t key;
        bool keep;
    };
    // 0x31EE has the low byte 0xEE, which is 'n' (0x6E) with the top bit set. A comparison that
    // dropped that bit would take it for an N.
    const Case cases[] = {
        {sim::key('n'), true},   {sim::key('N'), true},    {sim::key('y'), false}, {sim::key('Y'), false},
        {sim::key_enter, false}, {bios_key_escape, false}, {sim::key(' '), false}, {0x31EE, false} /* 0xEE is no N */,
    };
    Model background;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        background.show();
        sim::push_keys({c.key});
        EXPECT_EQ(ask_overwrite("C:\\PV-LITE\\README.TXT"), !c.keep);
        expect_screen(background);
    }

    // An extended key replaces the file and leaves its scan code, which the
    // next question takes as its answer without a key: Alt-F7 is scan code
    // 110, a lower-case n once folded.
    sim::push_keys({0x6E00});
    EXPECT_TRUE(ask_overwrite("C:\\A.TXT"));
    EXPECT_FALSE(ask_overwrite("C:\\B.TXT"));
    // Down has scan code 80, the code of a capital P. It answers the second question without a
    // key, and as it is no N the file is replaced again.
    sim::push_keys({sim::key_down});
    EXPECT_TRUE(ask_overwrite("C:\\C.TXT"));
    EXPECT_TRUE(ask_overwrite("C:\\D.TXT"));  // P
    EXPECT_EQ(sim::keys_left(), 0u);
}

TEST_F(ScreenTest, CompletionBoxIsCentredOnTheMessage) {
    // The lengths cover the empty message and both sides of the halving: 46 and 47 give the same
    // box, with h = 23. At 69 the half is 34 and the box starts in column 1, so this is the
    // longest message that still fits on the left.
    for (int n : {0, 1, 2, 45, 46, 47, 69}) {
        SCOPED_TRACE(n);
        std::string message;
        for (int i = 0; i < n; ++i) message += static_cast<char>('A' + i % 26);
        Model().show();
        sim::push_keys({sim::key_enter});
        show_completion(message.c_str());
        const int h = n / 2;
        Model expected;
        model_box(expected, 35 - h, 9, 41 + h, 13, 63);
        expected.text(38 - h, 11, message, 56);
        expect_screen(expected);  // and it stays until the run restores the screen
        EXPECT_EQ(sim::keys_left(), 0u);
    }
    // 46 characters: the box spans 12 to 65, the frame 13 to 64, the text
    // 15 to 60, the shadow 66-67 of rows 10-13 and 14-67 of row 14.
    Model().show();
    sim::push_keys({sim::key_enter});
    show_completion("Installation complete!  Press any key to exit.");
    const Screen s = support::current_screen();
    EXPECT_EQ(support::row_text(s, 9, 12, 65), " \xDA" + std::string(50, '\xC4') + "\xBF ");
    EXPECT_EQ(support::row_text(s, 11, 12, 65), " \xB3 Installation complete!  Press any key to exit.   \xB3 ");
    EXPECT_EQ(s.cells[Model::at(15, 11) + 1], 56);
    EXPECT_EQ(s.cells[Model::at(60, 11) + 1], 56);
    // The message's own attribute ends with its last character in column 60. The blanks from there
    // to the frame keep the attribute of the box.
    EXPECT_EQ(s.cells[Model::at(61, 11) + 1], 63);
    for (int r = 10; r <= 13; ++r) {
        EXPECT_EQ(s.cells[Model::at(66, r) + 1], 8);
        EXPECT_EQ(s.cells[Model::at(67, r) + 1], 8);
        EXPECT_EQ(s.cells[Model::at(68, r) + 1], marker_attribute);
    }
    EXPECT_EQ(s.cells[Model::at(13, 14) + 1], marker_attribute);
    EXPECT_EQ(s.cells[Model::at(14, 14) + 1], 8);
    EXPECT_EQ(s.cells[Model::at(67, 14) + 1], 8);
}

// --- the progress panel -----------------------------------------------------------------

TEST(ScaledPercent, WorkedValues) {
    struct Case {
        int32_t done, total;
        int16_t bar, percent;
    };
    // The values fit two whole-number steps, each rounding down: first the percentage, then its
    // share of the scale. 1000 of 3000 is 33, and 33 * 30 / 100 gives 9, where a direct division
    // would give 10. A total of 0 counts as complete. 21474836 * 100 is 2147483600, which still
    // fits in 32 signed bits; one more byte would not.
    const Case cases[] = {
        {0, 1000, 0, 0},        {20, 1000, 0, 1},       {500, 1000, 15, 49},
        {1000, 3000, 9, 32},    {999, 1000, 29, 98},    {1000, 1000, 30, 99},
        {0, 0, 30, 99},         {5, 0, 30, 99},         {8192, 105000, 2, 6},
        {16384, 20000, 24, 80}, {20000, 20000, 30, 99}, {21474835, 21474836, 29, 98},  // the largest exact size
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaled_percent(c.done, c.total, 30), c.bar) << c.done << " of " << c.total;
        EXPECT_EQ(scaled_percent(c.done, c.total, 99), c.percent) << c.done << " of " << c.total;
    }
}

TEST(PadText, AppendsBlanksAndNeverShortens) {
    const std::tuple<const char*, uint16_t, const char*> cases[] = {
        {"AB", 5, "AB   "}, {"", 2, "  "}, {"5", 2, "5 "}, {"ABCDEF", 3, "ABCDEF"}, {"AB", 0, "AB"},
    };
    for (const auto& [text, minimum, padded] : cases) {
        // pad_text extends the text in place, so the buffer needs room for the padded length and
        // the terminator. The copy is needed because a literal must not be written to.
        char buffer[16] = {};
        std::strcpy(buffer, text);
        pad_text(buffer, minimum);
        EXPECT_STREQ(buffer, padded);
    }
}

TEST_F(ScreenTest, PanelShowsTheWorkedValues) {
    struct Case {
        const char* golden;
        uint32_t done, total;
        int cells;
        const char* percent;
    };
    const Case cases[] = {
        {"panel_8192_of_105000", 8192, 105000, 2, "6 "},
        {"panel_16384_of_20000", 16384, 20000, 24, "80"},
        {"panel_complete", 20000, 20000, 30, "99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        draw_progress_screen_with(" Parvane Lite version 1.0 ");
        // Taken after the title is drawn and before the panel calls, so the expected screen below
        // lists exactly the cells that those three calls may change.
        const Screen before = support::current_screen();
        show_entry_progress(2, "PROGRAM.BIN", 3);
        show_activity(1);
        update_progress(c.done, c.total);

        Model expected(before);
        // The name is padded to 12 columns and the activity to 15, the length of
        // "Reading/Writing". The percentage has two columns, which is why its scale ends at 99.
        expected.text(30, 9, "PROGRAM.BIN ", 31).text(30, 12, "2", 31).text(30, 13, "3", 31);
        expected.text(45, 12, "Extracting     ", 31).text(30, 10, c.percent, 31);
        // Filled cells first, then the rest of the 30. For 8192 of 105000 that is 2 and 28; for
        // the complete file the second span is empty.
        expected.span(36, 10, c.cells, 219, 23).span(36 + c.cells, 10, 30 - c.cells, 176, 23);
        expect_screen(expected);
        EXPECT_GOLDEN_SCREEN(c.golden, support::current_screen(),
                             "The progress panel for entry 2 of 3, PROGRAM.BIN, at " + std::to_string(c.done) + " of " +
                                 std::to_string(c.total) + " bytes: " + std::to_string(c.cells) +
                                 " bar cells and the percentage \"" + c.percent + "\".");
    }
}

TEST_F(ScreenTest, PanelFieldsLeaveNoRemainsOfEarlierValues) {
    draw_progress_screen_with(" T ");
    show_entry_progress(1, "ABCDEFGH.TXT", 12);  // 12 characters fill the field
    EXPECT_EQ(support::row_text(support::current_screen(), 9, 30, 42), "ABCDEFGH.TXT ");
    EXPECT_EQ(support::row_text(support::current_screen(), 10, 30, 31), "  ");  // no percentage yet
    update_progress(100, 100);
    EXPECT_EQ(support::row_text(support::current_screen(), 10, 30, 31), "99");

    // A new entry with a one-letter name must blank out the other eleven columns of the old name.
    // It also empties the bar, but leaves the percentage alone.
    show_entry_progress(10, "A", 12);
    Screen s = support::current_screen();
    EXPECT_EQ(support::row_text(s, 9, 30, 41), "A           ");
    EXPECT_EQ(support::row_text(s, 10, 30, 31), "99");  // kept until the entry's first update
    EXPECT_EQ(support::row_text(s, 10, 36, 65), std::string(30, '\xB0'));
    EXPECT_EQ(support::row_text(s, 12, 30, 31), "10");
    EXPECT_EQ(support::row_text(s, 13, 30, 31), "12");
    // 60 of 1000 is 6 percent, which gives 6 * 30 / 100 = 1 bar cell and 6 * 99 / 100 = 5. The
    // blank after the 5 has to cover the second 9 of the earlier value.
    update_progress(60, 1000);
    s = support::current_screen();
    EXPECT_EQ(support::row_text(s, 10, 30, 31), "5 ");
    EXPECT_EQ(s.cells[Model::at(31, 10) + 1], 31);
    EXPECT_EQ(support::row_text(s, 10, 36, 65), "\xDB" + std::string(29, '\xB0'));

    // Goes from the shorter text to the longer and back, so the last check fails if "Extracting"
    // leaves the end of "Reading/Writing" standing. Columns 44 and 60 are read too, to show that
    // the field does not spill over on either side.
    show_activity(1);
    show_activity(2);
    EXPECT_EQ(support::row_text(support::current_screen(), 12, 44, 60), " Reading/Writing ");
    show_activity(1);
    EXPECT_EQ(support::row_text(support::current_screen(), 12, 44, 60), " Extracting      ");
}

}  // namespace
