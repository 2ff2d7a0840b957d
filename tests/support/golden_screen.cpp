/*
 * Turns 80x25 text screens into readable UTF-8 fixtures and checks later screens against them.
 * check_golden finds the fixture, parses it back into bytes and compares cells, so the symbols
 * chosen and the comment lines do not affect the result. render_screen and parse_screen are two
 * halves of one format: a change to the order or framing of its sections has to be made in both. A
 * fixture that is missing, unreadable or different ends in rewrite_or_report, which either
 * overwrites it or returns a report, depending on an environment variable.
 */
#include "support/golden_screen.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "charset/cp437.h"
#include "charset/utf8.h"
#include "platform/host/host_platform.h"
#include "platform/sim/sim_platform.h"

namespace support {

namespace {

// A cell takes two bytes, character then attribute, row after row, so a screen spans 80 * 25 * 2 =
// 4000 bytes. attribute_symbols and the message in row_content spell such figures out and have to
// follow a change here.
constexpr int columns = 80;
constexpr int rows = 25;
// parse_screen demands this text on the first line that is neither blank nor a comment, so
// changing it makes existing fixtures unparsable.
const char header_line[] = "dosfx screen 80x25";

// Code page 437 as the VGA font draws it, except that 0 gets a code point
// of its own (␀) so that no two bytes look alike to the parser.
char32_t fixture_character(uint8_t code) { return code == 0 ? char32_t{0x2400} : charset::cp437_to_unicode(code); }

// The attributes the installer uses, with letters that stay the same in
// every fixture; a screen with others gets the next free symbols.
const std::pair<uint8_t, char32_t> fixed_letters[] = {
    {0x07, '.'}, {0x08, 's'}, {0x17, 'b'}, {0x1E, 'y'}, {0x1F, 'w'}, {0x38, 'c'},
    {0x3E, 'Y'}, {0x3F, 'W'}, {0x47, 'r'}, {0x4F, 'R'}, {0x0F, 'h'}, {0x00, '0'},
};

// The code points of a UTF-8 text; false on a malformed sequence.
bool decode_utf8(const std::string& text, std::vector<char32_t>* out) {
    // The loop has no step of its own; next_utf8 moves at forward. Code points read before a
    // malformed sequence stay in out.
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        if (!charset::next_utf8(text, at, c)) return false;
        out->push_back(c);
    }
    return true;
}

// Symbols for attributes beyond the fixed ones: printable ASCII that the
// row frame and the fixed letters leave free, then Latin letters from
// U+0100 on, enough for all 256 values.
std::vector<char32_t> spare_symbols() {
    // A '|' in the legend would be taken for the ruler that ends it, and a blank would be trimmed
    // off the front of its legend line.
    std::set<char32_t> taken = {'|', ' ', '#', '='};
    // Reserved even when the screen lacks that attribute, so a fixed letter never stands for
    // something else.
    for (const auto& [attribute, letter] : fixed_letters) taken.insert(letter);
    std::vector<char32_t> spare;
    for (char32_t c = '!'; c <= '~'; ++c)
        if (taken.count(c) == 0) spare.push_back(c);
    // Of the 94 characters from '!' to '~', 3 are reserved and 12 are fixed letters, which leaves
    // 79; the other 177 run from U+0100 to U+01B0.
    for (char32_t c = 0x100; spare.size() < 256; ++c) spare.push_back(c);
    return spare;
}

// A symbol for every attribute of the screens given.
std::map<uint8_t, char32_t> attribute_symbols(std::initializer_list<const ScreenBytes*> screens) {
    // Being ordered, the set hands out spare symbols by rising attribute value, so the same
    // attributes give the same symbols wherever they stand on the screen.
    std::set<uint8_t> used;
    for (const ScreenBytes* cells : screens)
        for (int i = 1; i < 4000; i += 2) used.insert((*cells)[i]);
    std::map<uint8_t, char32_t> symbols;
    std::set<char32_t> given;
    for (const auto& [attribute, letter] : fixed_letters)
        if (used.count(attribute) != 0) {
            symbols[attribute] = letter;
            given.insert(letter);
        }
    const std::vector<char32_t> spare = spare_symbols();
    std::size_t next = 0;
    // With 0x07, 0x20 and 0x30 in use, 0x07 keeps '.', 0x20 gets '!' and 0x30 gets '"'. A new
    // attribute can shift the spare symbols of higher ones, which is why a fixture carries its own
    // legend.
    for (uint8_t attribute : used)
        if (symbols.count(attribute) == 0) symbols[attribute] = spare[next++];
    return symbols;
}

std::string ruler() {
    std::string line(columns, ' ');
    line[0] = '1';
    // Numbers end on the column they name: "10" replaces indexes 8 and 9, which are columns 9 and
    // 10. The line stays 80 wide because as many characters go in as come out.
    for (int c = 10; c <= columns; c += 10) {
        const std::string n = std::to_string(c);
        line.replace(static_cast<std::size_t>(c) - n.size(), n.size(), n);
    }
    // Four blanks match the width of row_prefix before its bar, and parse_screen knows a ruler by
    // having nothing else there.
    return "    |" + line + "|";
}

// Takes the one-based row number, of at most three digits, since the padding is an unsigned
// subtraction: 1 gives "  1 |" and 25 gives " 25 |".
std::string row_prefix(int row) {
    std::string n = std::to_string(row);
    return std::string(3 - n.size(), ' ') + n.substr(0, 3) + " |";
}

// Row counts from 0 here. The result has 80 code points but often more bytes, so its size() is not
// its width.
std::string character_row(const ScreenBytes& cells, int row) {
    std::string out;
    for (int c = 0; c < columns; ++c) out += cp437_to_utf8(cells[static_cast<std::size_t>((row * columns + c) * 2)]);
    return out;
}

// The map must come from attribute_symbols over a set of screens that includes this one; at()
// throws for an attribute it lacks.
std::string attribute_row(const ScreenBytes& cells, int row, const std::map<uint8_t, char32_t>& symbols) {
    std::string out;
    for (int c = 0; c < columns; ++c)
        out += charset::to_utf8(symbols.at(cells[static_cast<std::size_t>((row * columns + c) * 2 + 1)]));
    return out;
}

std::string hex2(unsigned value) {
    const char digits[] = "0123456789ABCDEF";
    return std::string{digits[(value >> 4) & 15], digits[value & 15]};
}

std::string cursor_text(const std::optional<ScreenCursor>& cursor) {
    if (!cursor) return "(not compared)";
    return "column " + std::to_string(cursor->column) + " row " + std::to_string(cursor->row) + " shape " +
           std::to_string(cursor->shape_start) + "-" + std::to_string(cursor->shape_end);
}

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The 80 code points between the first and the last '|' of a row line.
bool row_content(const std::string& line, int expected_row, std::vector<char32_t>* content, std::string* error) {
    // The outermost bars are the frame, because '|' can itself be a character on the screen. The
    // closing bar also keeps trailing blanks of the row from being lost unnoticed.
    const auto open = line.find('|');
    const auto close = line.rfind('|');
    if (open == std::string::npos || close == open) {
        *error = "row " + std::to_string(expected_row) + ": no |...| frame in \"" + line + "\"";
        return false;
    }
    // Checking the number reports a missing, repeated or swapped row where it happens instead of
    // shifting the rest of the grid.
    if (trim(line.substr(0, open)) != std::to_string(expected_row)) {
        *error = "expected row " + std::to_string(expected_row) + ", found \"" + line + "\"";
        return false;
    }
    // read_grid reuses one vector for its rows and decode_utf8 appends, so the previous row must
    // go first.
    content->clear();
    if (!decode_utf8(line.substr(open + 1, close - open - 1), content)) {
        *error = "row " + std::to_string(expected_row) + ": malformed UTF-8";
        return false;
    }
    if (content->size() != static_cast<std::size_t>(columns)) {
        *error =
            "row " + std::to_string(expected_row) + ": " + std::to_string(content->size()) + " cells instead of 80";
        return false;
    }
    return true;
}

bool update_requested() {
    // Just the exact value "1" permits rewriting; unset, empty or "true" leaves the fixtures
    // alone.
    const char* value = std::getenv("DOSFX_UPDATE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

// Returns an empty string on success and a message when the stream fails. A directory that cannot
// be created throws instead.
std::string write_fixture(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return out ? "" : "cannot write " + path;
}

// Rows that differ, each shown expected over actual with carets beneath
// the differing cells, then the first few cells spelled out.
std::string describe_difference(const Screen& expected, const Screen& actual) {
    // One map over both screens, so a symbol means the same attribute in the expected and the
    // actual row. The symbols may differ from those in the fixture file, hence the legend at the
    // end of the report.
    const auto symbols = attribute_symbols({&expected.cells, &actual.cells});
    std::ostringstream out;
    int differing = 0;
    std::vector<std::string> first_cells;
    for (int row = 0; row < rows; ++row) {
        std::string char_marks(columns, ' '), attr_marks(columns, ' ');
        bool chars_differ = false, attrs_differ = false;
        for (int c = 0; c < columns; ++c) {
            const std::size_t at = static_cast<std::size_t>((row * columns + c) * 2);
            const bool ch = expected.cells[at] != actual.cells[at];
            const bool at_ = expected.cells[at + 1] != actual.cells[at + 1];
            if (ch) char_marks[static_cast<std::size_t>(c)] = '^', chars_differ = true;
            if (at_) attr_marks[static_cast<std::size_t>(c)] = '^', attrs_differ = true;
            // A cell whose character and attribute both differ counts once, though it gets a caret
            // in both grids.
            if (ch || at_) {
                ++differing;
                // Caps the spelled-out cells at eight; the count and the caret rows still cover
                // the whole screen.
                if (first_cells.size() < 8)
                    first_cells.push_back("(" + std::to_string(c + 1) + "," + std::to_string(row + 1) + ") expected " +
                                          cp437_to_utf8(expected.cells[at]) + " " + hex2(expected.cells[at]) + "/" +
                                          hex2(expected.cells[at + 1]) + ", actual " + cp437_to_utf8(actual.cells[at]) +
                                          " " + hex2(actual.cells[at]) + "/" + hex2(actual.cells[at + 1]));
            }
        }
        if (chars_differ)
            out << "row " << row + 1 << " characters\n  expected |" << character_row(expected.cells, row)
                << "|\n  actual   |" << character_row(actual.cells, row) << "|\n            " << char_marks << "\n";
        if (attrs_differ)
            out << "row " << row + 1 << " attributes\n  expected |" << attribute_row(expected.cells, row, symbols)
                << "|\n  actual   |" << attribute_row(actual.cells, row, symbols) << "|\n            " << attr_marks
                << "\n";
    }
    // The rows are collected first because the total that heads the report is known only after the
    // loop.
    std::ostringstream report;
    report << differing << " cells differ";
    // When just the cursor differs, the report reads "0 cells differ; cursor expected ..." and the
    // symbol list below is left out.
    if (expected.cursor && expected.cursor != actual.cursor)
        report << "; cursor expected " << cursor_text(expected.cursor) << ", actual " << cursor_text(actual.cursor);
    report << "\n" << out.str();
    if (differing != 0) {
        report << "attribute symbols:";
        for (const auto& [attribute, symbol] : symbols)
            report << " " << charset::to_utf8(symbol) << "=" << hex2(attribute);
        report << "\nfirst differing cells (character/attribute in hex):\n";
        for (const std::string& cell : first_cells) report << "  " << cell << "\n";
    }
    return report.str();
}

}  // namespace

// The expected screen decides whether the cursor counts: without one there, the cursor of a copy
// of actual is dropped before comparing. Returns an empty string when the screens agree.
std::string screen_difference(const Screen& expected, const Screen& actual) {
    Screen compared = actual;
    if (!expected.cursor) compared.cursor.reset();
    return compared == expected ? "" : describe_difference(expected, compared);
}

Screen current_screen(bool with_cursor) {
    Screen screen;
    const uint8_t* cells = host::screen_cells();
    // The source must provide as many bytes as screen.cells holds. The copy keeps the result
    // independent of later drawing.
    std::copy(cells, cells + screen.cells.size(), screen.cells.begin());
    if (with_cursor) {
        const BiosCursor bios = sim::cursor();
        // The BIOS counts from 0 and fixtures from 1, so the top left corner 0,0 becomes column 1
        // row 1. The shape lines are kept as they are.
        screen.cursor = ScreenCursor{bios.column + 1, bios.row + 1, bios.shape_start, bios.shape_end};
    }
    return screen;
}

std::string cp437_to_utf8(uint8_t character) { return charset::to_utf8(fixture_character(character)); }

std::string describe_attribute(uint8_t attribute) {
    static const char* const colours[16] = {
        "black",     "blue",       "green",       "cyan",       "red",       "magenta", "brown",  "light grey",
        "dark grey", "light blue", "light green", "light cyan", "light red", "pink",    "yellow", "bright white",
    };
    // The low four bits pick the foreground, the next three the background, and the top bit means
    // blinking: 0x1E is "yellow on blue", 0x9F "bright white on blue, blinking".
    std::string text = std::string(colours[attribute & 15]) + " on " + colours[(attribute >> 4) & 7];
    if (attribute & 0x80) text += ", blinking";
    return text;
}

// Writes the sections in the order parse_screen reads them: header, optional cursor, characters,
// legend and attributes.
std::string render_screen(const Screen& screen, const std::string& description) {
    const auto symbols = attribute_symbols({&screen.cells});
    std::ostringstream out;
    out << header_line << "\n";
    std::istringstream lines(description);
    // Prefixing line by line keeps a description of several lines out of the parser's way; an
    // empty one adds nothing.
    for (std::string line; std::getline(lines, line);) out << "# " << line << "\n";
    // Leaving this line out makes the parsed screen have no cursor, and check_golden then ignores
    // the cursor.
    if (screen.cursor)
        out << "cursor " << screen.cursor->column << " " << screen.cursor->row << " shape "
            << screen.cursor->shape_start << " " << screen.cursor->shape_end << "\n";
    out << "characters\n" << ruler() << "\n";
    for (int row = 0; row < rows; ++row) out << row_prefix(row + 1) << character_row(screen.cells, row) << "|\n";
    out << "attributes\n";
    // The colour names are for the reader; the parser takes the symbol and the two hex digits and
    // skips the rest.
    for (const auto& [attribute, symbol] : symbols)
        out << "  " << charset::to_utf8(symbol) << " = " << hex2(attribute) << "  " << describe_attribute(attribute)
            << "\n";
    out << ruler() << "\n";
    for (int row = 0; row < rows; ++row)
        out << row_prefix(row + 1) << attribute_row(screen.cells, row, symbols) << "|\n";
    return out.str();
}

// Reads strictly from top to bottom and stops at the first problem with nullopt and a message in
// error. A null error is allowed and drops the message.
std::optional<Screen> parse_screen(const std::string& text, std::string* error) {
    std::string ignored;
    if (error == nullptr) error = &ignored;
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Comments need '#' in the first column and may stand between any two lines. Grid rows
            // are not lost here, since a row of blanks still has its number and bars.
            if (trim(line).empty() || line[0] == '#') continue;
            lines.push_back(line);
        }
    }
    std::size_t at = 0;
    // The pointers refer into lines, which must not grow from here on. Past the end, further calls
    // keep returning null.
    auto next = [&]() -> const std::string* { return at < lines.size() ? &lines[at++] : nullptr; };
    const std::string* line = next();
    if (line == nullptr || trim(*line) != header_line) {
        *error = std::string("the first line is not \"") + header_line + "\"";
        return std::nullopt;
    }
    Screen screen;
    std::map<char32_t, uint8_t> code_of;
    // The inverse of fixture_character, so a rendered character comes back as the same byte.
    for (int i = 0; i < 256; ++i) code_of[fixture_character(static_cast<uint8_t>(i))] = static_cast<uint8_t>(i);

    // The 25 rows of a grid (the characters' or the attributes'): each symbol
    // is looked up in meaning and stored at offset (0 the character, 1 the
    // attribute) of its cell.
    auto read_grid = [&](const std::map<char32_t, uint8_t>& meaning, std::size_t offset, const char* grid,
                         const char* unknown) {
        std::vector<char32_t> content;
        for (int row = 0; row < rows; ++row) {
            const std::string* row_line = next();
            if (row_line == nullptr) {
                *error = std::string("the ") + grid + " end before row " + std::to_string(row + 1);
                return false;
            }
            if (!row_content(*row_line, row + 1, &content, error)) return false;
            for (int c = 0; c < columns; ++c) {
                const auto found = meaning.find(content[static_cast<std::size_t>(c)]);
                if (found == meaning.end()) {
                    *error = "row " + std::to_string(row + 1) + " column " + std::to_string(c + 1) + ": " + unknown;
                    return false;
                }
                // Row 2 column 5 of the fixture is row 1, c 4 here: its character goes to byte (80
                // + 4) * 2 = 168 and its attribute to 169.
                screen.cells[static_cast<std::size_t>((row * columns + c) * 2) + offset] = found->second;
            }
        }
        return true;
    };

    line = next();
    // The cursor line is optional, so line moves on only when it was one; otherwise the same line
    // is tested for "characters" below. An example is "cursor 1 25 shape 6 7".
    if (line != nullptr && line->rfind("cursor", 0) == 0) {
        std::istringstream fields(line->substr(6));
        ScreenCursor cursor;
        std::string shape_word;
        if (!(fields >> cursor.column >> cursor.row >> shape_word >> cursor.shape_start >> cursor.shape_end) ||
            shape_word != "shape") {
            *error = "malformed cursor line \"" + *line + "\"";
            return std::nullopt;
        }
        screen.cursor = cursor;
        line = next();
    }
    if (line == nullptr || trim(*line) != "characters") {
        *error = "no \"characters\" section";
        return std::nullopt;
    }
    // The ruler, then 25 rows.
    line = next();
    // Only the blank margin is checked, not the digits. A line without a bar is tested whole and
    // fails, and so does a numbered row where the ruler was left out.
    if (line == nullptr || trim(line->substr(0, line->find('|'))) != "") {
        *error = "no ruler after \"characters\"";
        return std::nullopt;
    }
    if (!read_grid(code_of, 0, "characters", "no code page 437 character")) return std::nullopt;
    line = next();
    if (line == nullptr || trim(*line) != "attributes") {
        *error = "no \"attributes\" section";
        return std::nullopt;
    }
    // Legend lines "X = HH  description" up to the ruler.
    std::map<char32_t, uint8_t> attribute_of;
    // The first line with a bar ends the legend and is consumed as the ruler, so read_grid starts
    // at row 1.
    for (line = next(); line != nullptr && line->find('|') == std::string::npos; line = next()) {
        std::vector<char32_t> points;
        const std::string entry = trim(*line);
        const auto equals = entry.find(" = ");
        // The npos test must come first, as the later ones compute with equals. In "y = 1E" equals
        // is 1 and the size 6, just enough for the separator and two digits.
        if (equals == std::string::npos || !decode_utf8(entry.substr(0, equals), &points) || points.size() != 1 ||
            entry.size() < equals + 5) {
            *error = "malformed legend line \"" + *line + "\"";
            return std::nullopt;
        }
        char* end = nullptr;
        const std::string hex = entry.substr(equals + 3, 2);
        const long value = std::strtol(hex.c_str(), &end, 16);
        // strtol has to use up both characters: "1G" stops after the first and is rejected.
        if (end != hex.c_str() + 2) {
            *error = "malformed attribute in \"" + *line + "\"";
            return std::nullopt;
        }
        // If a symbol is listed twice, the later line wins. Entries that no cell uses do no harm.
        attribute_of[points[0]] = static_cast<uint8_t>(value);
    }
    if (line == nullptr) {
        *error = "no ruler after the legend";
        return std::nullopt;
    }
    if (!read_grid(attribute_of, 1, "attributes", "symbol not in the legend")) return std::nullopt;
    if (next() != nullptr) {
        *error = "text after row 25 of the attributes";
        return std::nullopt;
    }
    return screen;
}

std::string golden_path(const std::string& name) {
    // This file lies in tests/support; the fixtures in tests/golden.
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "golden" / (name + ".txt")).string();
}

namespace {

// The text of a fixture, or nothing when it cannot be read.
std::optional<std::string> read_fixture(const std::string& path) {
    // Binary here and in write_fixture, so that line ends are not translated and check_golden_text
    // can compare exact bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fixture that is missing or differs: rewritten from fixture_text when
// that is asked for, else reported as report says.
GoldenCheck rewrite_or_report(const std::string& path, const std::string& problem, const std::string& fixture_text,
                              const std::string& report) {
    GoldenCheck check;
    // A successful rewrite counts as a match, so an updating run passes and tells what it
    // replaced. Just the first line of problem is quoted, without the grids.
    if (update_requested()) {
        const std::string failure = write_fixture(path, fixture_text);
        check.matches = failure.empty();
        check.report =
            failure.empty() ? "rewrote " + path + " (" + problem.substr(0, problem.find('\n')) + ")" : failure;
        return check;
    }
    check.report = report;
    return check;
}

}  // namespace

GoldenCheck check_golden(const std::string& name, const Screen& screen, const std::string& description) {
    const std::string path = golden_path(name);
    const std::optional<std::string> text = read_fixture(path);
    // Stays empty both for a missing fixture and for one that does not parse; the report then
    // shows the whole rendered screen, as there is nothing to compare with.
    std::optional<Screen> expected;
    std::string problem;
    if (!text) {
        problem = "no fixture " + path;
    } else {
        expected = parse_screen(*text, &problem);
        if (!expected) problem = path + " does not parse: " + problem;
    }
    if (expected) {
        Screen compared = screen;
        if (!expected->cursor) compared.cursor.reset();
        // Returns before any rewriting, so a matching fixture keeps its file even in an updating
        // run, including an outdated description.
        if (compared == *expected) return GoldenCheck{true, ""};
        problem = "screen differs from " + path + ": " + describe_difference(*expected, compared);
    }
    std::string report = problem + "\nRun with DOSFX_UPDATE_GOLDEN=1 to rewrite the fixture from this screen.";
    if (!expected) report += "\n" + render_screen(screen, description);
    // Renders screen and not compared: if the caller captured a cursor, the rewritten fixture
    // gains a cursor line and later checks compare it.
    return rewrite_or_report(path, problem, render_screen(screen, description), report);
}

// Compares byte for byte, with none of the tolerance of parse_screen for carriage returns, blank
// lines or comments.
GoldenCheck check_golden_text(const std::string& name, const std::string& text) {
    const std::string path = golden_path(name);
    const std::optional<std::string> expected = read_fixture(path);
    if (expected && *expected == text) return GoldenCheck{true, ""};
    const std::string problem = expected ? "text differs from " + path : "no fixture " + path;
    return rewrite_or_report(path, problem, text,
                             problem + "\nexpected:\n" + expected.value_or("") + "\nactual:\n" + text +
                                 "\nRun with DOSFX_UPDATE_GOLDEN=1 to rewrite the fixture from this text.");
}

}  // namespace support
