/*
 * Turns a screen dump, ANSI art, plain text or a few installation facts into one 4,000-byte
 * text-mode screen of character and attribute pairs. The text and default layouts put their cells
 * on a blank screen and frame them with bars on rows 1 and 25, while ANSI art runs byte by byte
 * through a painter that holds the cursor and colour state. Characters are code page 437 bytes by
 * the time they reach a cell, so one byte is one column. UTF-8 art has to pass through
 * ansi_from_utf8 before intro_from_ansi, which draws bytes as they come. Input that is refused is
 * explained in why, and lost art rows in warnings.
 */
#include "hostlib/building/intro_screen.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "charset/cp437.h"
#include "charset/utf8.h"
#include "hostlib/text_format.h"
#include "platform/host/host_io.h"

namespace dosfx {

namespace {

// Together with the width these keep text between the bars on rows 1 and 25, with a row and two
// columns left free on each side. The wrapping and the row limit in intro_from_text both rest on
// them.
constexpr int text_first_row = 3;  // 1-based, the rows plain text may use
constexpr int text_last_row = 23;
constexpr int text_first_column = 3;
constexpr int text_width = 76;  // columns 3 to 78
constexpr int tab_stop = 8;
// Built at program start, so no static initialiser of another source file may call the functions
// that draw this bar.
const std::string key_prompt = "Press any key to continue, or Esc to leave";

IntroScreen blank_screen(uint8_t attribute) {
    IntroScreen screen{};
    for (std::size_t i = 0; i < screen.size(); i += 2) {
        screen[i] = ' ';
        screen[i + 1] = attribute;
    }
    return screen;
}

// row and column are 0-based here, unlike in put_centred and put_bar, and nothing is checked:
// callers must keep them within 0 to 24 and 0 to 79. Row 2, column 2 is byte (2 * 80 + 2) * 2 =
// 324, with its attribute at 325.
void put_cell(IntroScreen& screen, int row, int column, uint8_t character, uint8_t attribute) {
    const std::size_t at = (static_cast<std::size_t>(row) * intro_columns + static_cast<std::size_t>(column)) * 2;
    screen[at] = character;
    screen[at + 1] = attribute;
}

// row is 1-based; the text is centred as the installer's own default
// introduction centres its lines: from column (80 - length) / 2, 0-based.
void put_centred(IntroScreen& screen, int row, const std::string& text, uint8_t attribute) {
    // Text over 80 bytes loses its right end, which also keeps the column from going negative. The
    // 42 characters of key_prompt start at column (80 - 42) / 2 = 19.
    const int length = std::min<int>(static_cast<int>(text.size()), intro_columns);
    const int column = (intro_columns - length) / 2;
    for (int c = 0; c < length; ++c)
        put_cell(screen, row - 1, column + c, static_cast<uint8_t>(text[static_cast<std::size_t>(c)]), attribute);
}

void put_bar(IntroScreen& screen, int row, const std::string& text) {
    // The whole row is filled first, so the bar reaches both edges whatever the length of the
    // text; an empty text leaves a plain coloured bar.
    for (int c = 0; c < intro_columns; ++c) put_cell(screen, row - 1, c, ' ', intro_bar);
    put_centred(screen, row, text, intro_bar);
}

// Drops blanks at both ends, as they would count in the length and push a centred text off the
// middle. Text of blanks alone becomes empty, which default_intro tests for.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Only A to Z are lowered, so the result does not depend on the locale; a path without an
// extension gives an empty string.
std::string lower_extension(const std::string& path) {
    std::string extension = host::utf8_path(host::fs_path(path).extension());
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

std::string describe_character(char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    // Control characters, those from U+0080 to U+009F included, are named by number only, so that
    // none is put raw into a message. A tab gives "a control character (U+0009)".
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return std::string("a control character (") + code + ")";
    return "the character '" + charset::to_utf8(c) + "' (" + code + ")";
}

}  // namespace

bool utf8_to_cp437(std::string_view utf8, bool allow_control_glyphs, std::string& out, std::string& why) {
    // On failure out keeps what was converted before the offending character, so it is of use only
    // when the result is true.
    out.clear();
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t c = 0;
        if (!charset::next_utf8(utf8, at, c)) {
            why = "it is not valid UTF-8";
            return false;
        }
        const int code = charset::unicode_to_cp437(c);
        if (code < 0) {
            why = describe_character(c) + (c < 0x20 || c == 0x7F ? " is not allowed" : " is not in code page 437");
            return false;
        }
        // Some printable characters have codes in the control range: '♪' is code 13, which a
        // console would take as a carriage return. Text put straight into screen cells has no such
        // problem, which is why intro_from_text passes true.
        if (!allow_control_glyphs && (code < 0x20 || code == 0x7F)) {
            why = describe_character(c) + " has code " + std::to_string(code) +
                  ", which DOS's console takes as a control code";
            return false;
        }
        out += static_cast<char>(code);
    }
    return true;
}

// Works in two passes: the first only decides whether the art is UTF-8 beyond ASCII, the second
// converts into a separate buffer. bytes is replaced at the very end, so a refusal leaves it as it
// was.
bool ansi_from_utf8(std::vector<uint8_t>& bytes, std::string& why) {
    const auto art_end = std::find(bytes.begin(), bytes.end(), uint8_t{0x1A});
    const std::string_view art(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<std::size_t>(art_end - bytes.begin()));
    bool beyond_ascii = false;
    for (std::size_t at = 0; at < art.size();) {
        char32_t c = 0;
        if (!charset::next_utf8(art, at, c)) return true;  // code page 437 bytes
        beyond_ascii = beyond_ascii || c >= 0x80;
    }
    // Pure ASCII reads the same in both encodings, so there is nothing to convert.
    if (!beyond_ascii) return true;
    std::vector<uint8_t> converted;
    for (std::size_t at = 0; at < art.size();) {
        char32_t c = 0;
        // The result needs no check, since the first pass has decoded these same bytes to the end.
        charset::next_utf8(art, at, c);
        // ASCII bypasses the table so that ESC, CR, LF and the digits of control sequences reach
        // the painter unchanged.
        const int code = c < 0x80 ? static_cast<int>(c) : charset::unicode_to_cp437(c);
        if (code < 0) {
            why = "it is UTF-8, and " + describe_character(c) + " is not in code page 437";
            return false;
        }
        converted.push_back(static_cast<uint8_t>(code));
    }
    // The Ctrl-Z and whatever follows it are carried over byte for byte. art and art_end point
    // into bytes, so this must come before the assignment below.
    converted.insert(converted.end(), art_end, bytes.end());
    bytes = std::move(converted);
    return true;
}

// Goes by the name alone and never opens the file; upper and lower case count the same.
IntroFormat intro_format_of(const std::string& path) {
    const std::string extension = lower_extension(path);
    if (extension == ".bin") return IntroFormat::screen_dump;
    if (extension == ".ans") return IntroFormat::ansi;
    return IntroFormat::text;
}

// Needs only the size, so a dump can be refused without its contents at hand.
std::string not_a_screen_dump(uint64_t size) {
    return thousands(size) +
           " bytes; a screen dump (.BIN) is exactly 4,000 (80 x 25 cells of a character and an "
           "attribute byte)";
}

bool intro_from_dump(const std::vector<uint8_t>& bytes, IntroScreen& screen, std::string& why) {
    // This has to come before the copy, which would otherwise write past the fixed array or fill
    // only part of it. A refused dump leaves screen untouched.
    if (bytes.size() != screen.size()) {
        why = not_a_screen_dump(bytes.size());
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), screen.begin());
    return true;
}

namespace {

// ANSI's colour order (black, red, green, yellow, blue, magenta, cyan,
// white) in the PC's (black, blue, green, cyan, red, magenta, brown, grey).
constexpr uint8_t pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The state of a terminal while art is drawn. column stays within 0 to 79, and wrap_pending is set
// only while it is 79. row has no upper bound, because intro_from_ansi advances it directly on a
// line feed, so anything that writes cells must compare it with intro_rows first.
struct AnsiPainter {
    IntroScreen screen = blank_screen(intro_plain);
    int row = 0;  // 0-based; may run below the screen, where nothing is kept
    int column = 0;
    bool wrap_pending = false;  // a character went into column 80
    int saved_row = 0;
    int saved_column = 0;
    // Both colours are in the PC's order and within 0 to 7; brightness and blinking are kept
    // apart, so "1;33" and "33;1" give the same attribute.
    uint8_t foreground = 7;
    uint8_t background = 0;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool concealed = false;
    // Set when a character is drawn below the screen; line feeds alone do not set it, so trailing
    // empty lines cause no warning.
    bool lost_rows = false;

    // The order matters: reverse swaps first, so bold brightens whichever colour ends up in front,
    // and concealed comes last so that it hides bold text too. "1;33;44" gives foreground 6 | 8 =
    // 14 on background 1, so 0x1E; with reverse added it is 9 on 6, so 0x69.
    uint8_t attribute() const {
        uint8_t fore = reverse ? background : foreground;
        const uint8_t back = reverse ? foreground : background;
        if (bold) fore |= 8;
        if (concealed) fore = back;
        return static_cast<uint8_t>(fore | back << 4 | (blink ? 0x80 : 0));
    }

    void draw(uint8_t character) {
        // The wrap is put off until the next character arrives. A line of exactly 80 characters
        // followed by CR LF thus ends on the next row, where wrapping at once would leave an empty
        // row between.
        if (wrap_pending) {
            ++row;
            column = 0;
            wrap_pending = false;
        }
        if (row < intro_rows)
            put_cell(screen, row, column, character, attribute());
        else
            lost_rows = true;
        if (column == intro_columns - 1)
            wrap_pending = true;
        else
            ++column;
    }

    // Clamping keeps the cursor on the screen after any movement, so 9999 columns to the right
    // stops at column 79. A cursor that line feeds had taken below the screen comes back to the
    // last row.
    void move_to(int new_row, int new_column) {
        row = std::clamp(new_row, 0, intro_rows - 1);
        column = std::clamp(new_column, 0, intro_columns - 1);
        wrap_pending = false;
    }

    // Rows between the first and the last are cleared over their full width: from (5, 10) to (24,
    // 79) clears row 5 from column 10 and rows 6 to 24 whole. The blanks take the current
    // attribute, so they show the background colour in force, and the cursor stays where it is.
    void erase(int from_row, int from_column, int to_row, int to_column) {  // inclusive, on screen
        const uint8_t attr = attribute();
        for (int r = std::max(from_row, 0); r <= std::min(to_row, intro_rows - 1); ++r)
            for (int c = (r == from_row ? from_column : 0); c <= (r == to_row ? to_column : intro_columns - 1); ++c)
                put_cell(screen, r, c, ' ', attr);
    }

    void select_graphic_rendition(const std::vector<int>& parameters) {
        // Parameters apply from left to right, so in "0;1;31" the reset does not undo the bold and
        // red behind it.
        for (int p : parameters) {
            if (p == 0) {
                foreground = 7, background = 0;
                bold = blink = reverse = concealed = false;
            } else if (p == 1) {
                bold = true;
            } else if (p == 2 || p == 21 || p == 22) {
                bold = false;
            } else if (p == 5 || p == 6) {
                blink = true;
            } else if (p == 25) {
                blink = false;
            } else if (p == 7) {
                reverse = true;
            } else if (p == 27) {
                reverse = false;
            } else if (p == 8) {
                concealed = true;
            } else if (p == 28) {
                concealed = false;
            } else if (p >= 30 && p <= 37) {
                foreground = pc_colour[p - 30];
            } else if (p == 39) {
                foreground = 7;
            } else if (p >= 40 && p <= 47) {
                background = pc_colour[p - 40];
            } else if (p == 49) {
                background = 0;
            } else if (p >= 90 && p <= 97) {
                // Bright colours are the plain ones plus the bold flag: 93 gives 6 with bold,
                // which attribute turns into 14.
                foreground = pc_colour[p - 90];
                bold = true;
            } else if (p >= 100 && p <= 107) {
                background = pc_colour[p - 100];
                blink = true;
            }
            // Anything else (underline, fonts, 256 colours) has no text-mode form.
        }
    }

    void control_sequence(char final, const std::vector<int>& parameters) {
        const auto count = [&](std::size_t i) {  // a missing or zero count means 1
            return i < parameters.size() && parameters[i] > 0 ? parameters[i] : 1;
        };
        // For K and J a zero is a mode of its own, so a missing parameter stays 0 here instead of
        // becoming 1 as in count.
        const int first = parameters.empty() ? 0 : parameters[0];
        switch (final) {
            case 'A':
                // A row below the screen counts as the last one before moving up: from row 30, one
                // up gives row 23, where 30 - 1 would only be clamped to 24.
                move_to(std::min(row, intro_rows - 1) - count(0), column);
                break;
            case 'B':
                move_to(row + count(0), column);
                break;
            case 'C':
                move_to(row, column + count(0));
                break;
            case 'D':
                move_to(row, column - count(0));
                break;
            case 'H':
            case 'f':
                // Positions in the art are 1-based and either may be left out: "ESC[5;H" goes to
                // row 4, column 0.
                move_to(count(0) - 1, count(1) - 1);
                break;
            case 's':
                saved_row = row;
                saved_column = column;
                break;
            case 'u':
                move_to(saved_row, saved_column);
                break;
            case 'K':
                if (row < intro_rows) {
                    if (first == 0) erase(row, column, row, intro_columns - 1);
                    if (first == 1) erase(row, 0, row, column);
                    if (first == 2) erase(row, 0, row, intro_columns - 1);
                }
                break;
            case 'J':
                if (first == 0 && row < intro_rows) erase(row, column, intro_rows - 1, intro_columns - 1);
                if (first == 1) erase(0, 0, std::min(row, intro_rows - 1), column);
                if (first == 2) {
                    erase(0, 0, intro_rows - 1, intro_columns - 1);
                    move_to(0, 0);  // as ANSI.SYS homes the cursor
                }
                break;
            case 'm':
                // "ESC[m" without parameters is a reset, the same as "ESC[0m".
                select_graphic_rendition(parameters.empty() ? std::vector<int>{0} : parameters);
                break;
            default:
                break;  // modes and the rest change nothing on the screen
        }
    }
};

// The bytes that are art: up to a SAUCE record and its comments, and up
// to the first Ctrl-Z.
std::size_t art_length(const std::vector<uint8_t>& bytes) {
    std::size_t end = bytes.size();
    constexpr std::size_t sauce_size = 128;
    static const char sauce_id[] = "SAUCE00";
    // The length test comes first so that the record's start cannot lie before the beginning of
    // the bytes.
    if (end >= sauce_size && std::equal(sauce_id, sauce_id + 7, bytes.end() - sauce_size)) {
        end -= sauce_size;
        // Byte 104 of the record holds the number of comment lines. The block in front of it is a
        // 5-byte identifier and 64 bytes a line, so two lines make 133 bytes.
        const std::size_t comments = bytes[end + 104];
        const std::size_t block = 5 + 64 * comments;
        static const char comment_id[] = "COMNT";
        // The block is cut only when it fits and its identifier is where the count says; otherwise
        // those bytes stay part of the art.
        if (comments > 0 && end >= block &&
            std::equal(comment_id, comment_id + 5, bytes.begin() + static_cast<std::ptrdiff_t>(end - block)))
            end -= block;
    }
    // Searching only what is left makes the earlier of the two ends win.
    const auto eof = std::find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end), uint8_t{0x1A});
    return static_cast<std::size_t>(eof - bytes.begin());
}

}  // namespace

IntroScreen intro_from_ansi(const std::vector<uint8_t>& bytes, std::vector<std::string>& warnings) {
    AnsiPainter painter;
    const std::size_t end = art_length(bytes);
    for (std::size_t at = 0; at < end;) {
        const uint8_t b = bytes[at++];
        if (b == 0x1B) {
            // Only the Esc is dropped; the byte behind it is handled as an ordinary one on the
            // next turn.
            if (at >= end || bytes[at] != '[') continue;  // a lone Esc draws nothing
            ++at;
            bool private_sequence = false;
            std::vector<int> parameters;
            // -1 means no digit seen since the last ';', which tells an omitted parameter from a
            // written 0. "ESC[;7H" gives the parameters 0 and 7.
            int value = -1;
            char final = 0;
            while (at < end) {
                const uint8_t p = bytes[at++];
                if (p >= '0' && p <= '9') {
                    // The cap keeps a long run of digits from overflowing int; it is far beyond
                    // any row or column, so the clamped movement is the same.
                    value = std::min((value < 0 ? 0 : value) * 10 + (p - '0'), 9999);
                } else if (p == ';') {
                    parameters.push_back(value < 0 ? 0 : value);
                    value = -1;
                } else if (p == '?' || p == '=' || p == '>' || p == '<') {
                    // Such a sequence is still read up to its final byte, so that none of it is
                    // drawn, and is then ignored as a whole.
                    private_sequence = true;
                } else if (p >= 0x40 && p <= 0x7E) {
                    final = static_cast<char>(p);
                    break;
                }
                // Intermediate bytes (0x20-0x2F) and stray ones are passed over.
            }
            // The last parameter has no ';' behind it and is still waiting here. If the art ended
            // before a final byte, final is 0 and the sequence does nothing.
            if (value >= 0) parameters.push_back(value);
            if (final != 0 && !private_sequence) painter.control_sequence(final, parameters);
        } else if (b == '\r') {
            painter.column = 0;
            painter.wrap_pending = false;
        } else if (b == '\n') {
            // The row is raised without move_to, whose clamp would hold the cursor on row 25 and
            // let further lines overwrite it.
            ++painter.row;
            painter.column = 0;
            painter.wrap_pending = false;
        } else if (b == '\t') {
            // Moves without drawing, so cells passed over keep their contents. Column 3 goes to 8,
            // column 8 to 16, and column 75 to 79 instead of 80.
            painter.column = std::min((painter.column / tab_stop + 1) * tab_stop, intro_columns - 1);
            painter.wrap_pending = false;
        } else {
            painter.draw(b);
        }
    }
    if (painter.lost_rows) warnings.push_back("the art runs on below row 25; only the first 25 rows are shown");
    return painter.screen;
}

// Checks, wraps and counts all the text before it touches screen, so a refusal leaves the caller's
// screen as it was.
bool intro_from_text(std::string_view text, const std::string& title, IntroScreen& screen, std::string& why) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string> rows;  // code page 437, already wrapped
    std::size_t line_number = 0;
    // The <= lets an empty line behind a final line feed come up, where the test for last drops
    // it; a last line without a line feed is handled as any other. line_number counts lines of the
    // source, not wrapped rows, so that messages match the file.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        const bool last = end == text.size();
        start = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (last && line.empty()) break;

        // Tabs first, counted in characters, then the code page.
        std::string expanded;
        std::size_t columns = 0;
        for (std::size_t at = 0; at < line.size();) {
            if (line[at] == '\t') {
                // A tab always gives at least one blank: after "ab" it adds six to reach column 8,
                // and at column 8 it adds eight.
                do {
                    expanded += ' ';
                    ++columns;
                } while (columns % tab_stop != 0);
                ++at;
                continue;
            }
            const std::size_t from = at;
            char32_t c = 0;
            if (!charset::next_utf8(line, at, c)) {
                why = "line " + std::to_string(line_number) + ": it is not valid UTF-8";
                return false;
            }
            expanded.append(line.substr(from, at - from));
            ++columns;
        }
        std::string row;
        std::string problem;
        // One character becomes one byte here, so the columns counted for the tabs still hold and
        // the size of row is its width on the screen.
        if (!utf8_to_cp437(expanded, true, row, problem)) {
            why = "line " + std::to_string(line_number) + ": " + problem;
            return false;
        }
        while (row.size() > static_cast<std::size_t>(text_width)) {
            // The search includes index 76, so a blank right behind 76 characters still lets all
            // of them stay on the row.
            std::size_t cut = row.rfind(' ', text_width);
            std::size_t resume = cut;
            // With no blank to break at, or only one at the very start, which would give an empty
            // row, the line is cut hard after 76 characters. resume is thus never 0, and each turn
            // shortens the row.
            if (cut == std::string::npos || cut == 0) {
                cut = text_width;
                resume = text_width;
            }
            std::string head = row.substr(0, cut);
            while (!head.empty() && head.back() == ' ') head.pop_back();
            rows.push_back(head);
            row.erase(0, resume);
            row.erase(0, row.find_first_not_of(' ') == std::string::npos ? row.size() : row.find_first_not_of(' '));
        }
        rows.push_back(row);
    }
    while (!rows.empty() && rows.back().find_first_not_of(' ') == std::string::npos) rows.pop_back();
    // 23 - 3 + 1 = 21 rows. Blank rows at the end were dropped above and do not count against it.
    const std::size_t room = text_last_row - text_first_row + 1;
    if (rows.size() > room) {
        why = "the text needs " + std::to_string(rows.size()) +
              " rows (lines over 76 columns are wrapped); a text "
              "introduction has " +
              std::to_string(room) + " (rows 3 to 23)";
        return false;
    }
    screen = blank_screen(intro_plain);
    put_bar(screen, 1, trimmed(title));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            put_cell(screen, text_first_row - 1 + static_cast<int>(r), text_first_column - 1 + static_cast<int>(c),
                     static_cast<uint8_t>(rows[r][c]), intro_plain);
    put_bar(screen, intro_rows, key_prompt);
    return true;
}

IntroScreen default_intro(const IntroFacts& facts) {
    IntroScreen screen = blank_screen(intro_plain);
    // The title's bytes are taken as columns when it is measured and centred, so it must be in
    // code page 437 already.
    const std::string title = trimmed(facts.title);
    put_bar(screen, 1, title);
    const std::string welcome = "Welcome to the installation of ";
    if (title.empty()) {
        put_centred(screen, 3, "Welcome to the installation.", intro_bright);
    } else if (welcome.size() + title.size() + 1 <= static_cast<std::size_t>(text_width)) {
        put_centred(screen, 3, welcome + title + ".", intro_bright);
    } else {
        // Leaves off the greeting's trailing blank, which would shift the centring.
        put_centred(screen, 3, welcome.substr(0, welcome.size() - 1), intro_bright);
        put_centred(screen, 4, title + ".", intro_bright);
    }
    put_centred(
        screen, 6,
        "This program copies " + thousands(facts.files) + (facts.files == 1 ? " file" : " files") + " onto your disk.",
        intro_plain);
    put_bar(screen, 8, "Before you begin");
    put_centred(screen, 10, "You will be asked for the drive and directory to install into.", intro_plain);
    // Without a destination rows 11 and 12 stay empty; the rows below do not move up.
    if (!facts.destination.empty()) {
        put_centred(screen, 11, "The installer suggests:", intro_plain);
        put_centred(screen, 12, facts.destination, intro_bright);
    }
    put_centred(screen, 14, "Missing directories are created for you, and every file is", intro_plain);
    put_centred(screen, 15, "checked as it is written.", intro_plain);
    // The line about existing files takes row 17 when nothing is said about space, and row 18
    // otherwise; both are clear of the fixed line on row 21.
    int row = 17;
    // The test also guards the cast below, which would turn a negative count into a huge one.
    if (facts.required_bytes > 0)
        put_centred(screen, row++,
                    "The installation needs " + thousands(static_cast<uint64_t>(facts.required_bytes)) +
                        " bytes of free disk space.",
                    intro_plain);
    put_centred(screen, row++,
                facts.asks_before_overwriting ? "You are asked before a file that is already there is replaced."
                                              : "Files of the same names that are already there are replaced.",
                intro_plain);
    put_centred(screen, 21, "Press Esc now if you do not wish to install.", intro_plain);
    put_bar(screen, intro_rows, key_prompt);
    return screen;
}

}  // namespace dosfx
