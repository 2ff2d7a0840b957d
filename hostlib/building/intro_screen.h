// The introduction screen of an installer: 80 x 25 cells of a character
// byte (code page 437) and an attribute byte, row by row, which the
// installer shows unchanged before anything else.  dosfx build makes it
// from a raw screen dump, from ANSI art, from plain text, or, without any
// of these, from the installer's own texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dosfx {

inline constexpr int intro_columns = 80;
inline constexpr int intro_rows = 25;
using IntroScreen = std::array<uint8_t, intro_columns * intro_rows * 2>;

// The colours of the default layouts: white-on-blue bars, light grey text,
// white for what stands out.
inline constexpr uint8_t intro_bar = 0x1F;
inline constexpr uint8_t intro_plain = 0x07;
inline constexpr uint8_t intro_bright = 0x0F;

// Which reader a file of the intro option gets, by its extension: .BIN is a
// screen dump, .ANS ANSI art, anything else plain text.
enum class IntroFormat { screen_dump, ansi, text };
IntroFormat intro_format_of(const std::string& path);

// A screen dump: exactly 4,000 bytes, taken as they stand.  False with why
// set otherwise.
bool intro_from_dump(const std::vector<uint8_t>& bytes, IntroScreen& screen, std::string& why);
// Why a screen dump of size bytes is refused.
std::string not_a_screen_dump(uint64_t size);

// ANSI art in code page 437, as ANSI.SYS would draw it on a cleared
// screen: SGR colours (0 reset, 1 bold, 5 and 6 blink, 7 reverse, 8
// concealed, 22/25/27/28 to switch them off, 30-37 and 40-47, 39 and 49
// for the defaults, 90-97 bright foregrounds, 100-107 bright backgrounds
// as the blink bit gives them), cursor movement (A, B, C, D, H and f, s
// and u), erasing (K and J), CR, LF (which starts a new line at column 1),
// tab stops every 8 columns and every other byte as a glyph.  A character
// written into column 80 leaves the cursor there, and the next character
// starts the next row; a CR or LF behind it therefore adds no empty row.
// The art ends at the first Ctrl-Z (0x1A), and a SAUCE record (the last
// 128 bytes, beginning "SAUCE00", with its optional comment block in front)
// is never drawn.  Whatever lands below row 25 is left out, with a warning
// in warnings.
IntroScreen intro_from_ansi(const std::vector<uint8_t>& bytes, std::vector<std::string>& warnings);

// ANSI art saved by an editor in UTF-8: when the art (the bytes up to the
// first Ctrl-Z) is valid UTF-8 and holds characters beyond ASCII, they are
// turned into their code page 437 bytes in place (ESC, CR, LF and the other
// ASCII bytes stay as they are; a SAUCE record behind the Ctrl-Z is left
// alone).  Art that is not valid UTF-8 is taken for code page 437 and left
// as it is.  False, with why naming the first character that code page 437
// lacks, when one does.
bool ansi_from_utf8(std::vector<uint8_t>& bytes, std::string& why);

// Plain text, UTF-8 (or ASCII), laid out in the default style: title (code
// page 437 bytes) centred in a bar on row 1, the text in light grey from
// row 3 to row 23 starting in column 3, lines longer than 76 columns wrapped
// at blanks (tabs stop every 8 columns), and a bar on row 25 inviting a
// key press.  False with why set when a character has no code page 437
// form or the text needs more than the 21 rows.
bool intro_from_text(std::string_view text, const std::string& title, IntroScreen& screen, std::string& why);

// What the default introduction says about the installation.
struct IntroFacts {
    std::string title;        // code page 437 bytes, as in the record
    std::string destination;  // likewise
    std::size_t files = 0;
    int64_t required_bytes = 0;  // 0 or less: nothing said about space
    bool asks_before_overwriting = false;
};

// The default introduction: a title bar, a welcome, what will happen (the
// files, the destination, the space, existing files), how to leave, and a
// bar on row 25 inviting a key press.
IntroScreen default_intro(const IntroFacts& facts);

// Characters of UTF-8 text turned into code page 437 bytes.  The ASCII
// control characters are refused; the code page's glyphs for codes 1 to
// 31 and 127 (☺, ♪, ⌂, ...) are taken when allow_control_glyphs is set.
// False with why set ("the character '€' (U+20AC) is not in code page
// 437", "it is not valid UTF-8", ...).
bool utf8_to_cp437(std::string_view utf8, bool allow_control_glyphs, std::string& out, std::string& why);

}  // namespace dosfx
