// Linux console fonts (PSF, as in /usr/share/consolefonts) and the code
// page 437 glyph set that `dosfx preview` draws the text screen with.
//
// PSF version 1: 2-byte magic 36 04, a mode byte (bit 0: 512 glyphs
// instead of 256; bit 1: a Unicode table follows; bit 2: the table holds
// sequences), the glyph height; glyphs 8 pixels wide, one byte a row.
// Its Unicode table gives each glyph in turn a list of 16-bit code
// points ended by FFFF; FFFE starts the glyph's sequences.
//
// PSF version 2: 4-byte magic 72 B5 4A 86, then 32-bit little-endian
// version, header size, flags (bit 0: a Unicode table follows), glyph
// count, bytes per glyph, height and width; rows are padded to whole
// bytes.  Its table holds UTF-8 code points ended by FF; FE starts the
// sequences.
//
// Sequences (a base letter with combining marks) stand for no single code
// point and are passed over.  Either version may be gzip-compressed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dosfx {

struct PsfFont {
    unsigned width = 0;
    unsigned height = 0;
    unsigned glyph_count = 0;
    // Glyph after glyph, each height rows of (width + 7) / 8 bytes; the
    // leftmost pixel is the top bit of a row's first byte.
    std::vector<uint8_t> bitmaps;
    // Each code point of the table with the first glyph that shows it.
    std::map<char32_t, unsigned> unicode;

    unsigned row_bytes() const { return (width + 7) / 8; }
    const uint8_t* glyph(unsigned index) const { return bitmaps.data() + std::size_t{index} * height * row_bytes(); }
    std::optional<unsigned> glyph_for(char32_t code_point) const;
};

// Nothing, with error set to a message without the file's name, when the
// bytes are no PSF font or are cut short.
std::optional<PsfFont> parse_psf_font(const std::vector<uint8_t>& bytes, std::string& error);
// Reads path, gunzipping it if it is compressed, and parses it.
std::optional<PsfFont> load_psf_font(const std::string& path, std::string& error);

inline constexpr unsigned cell_width = 8;
inline constexpr unsigned cell_height = 16;

// The 256 characters of code page 437 as 8 x 16 bitmaps, one byte a row,
// the top bit the leftmost pixel.
struct Cp437Glyphs {
    std::array<std::array<uint8_t, cell_height>, 256> bitmaps{};
    // Characters that no font has a glyph for; their bitmap is a stand-in.
    std::array<bool, 256> stand_in{};
};

// Each character is looked up by its Unicode form in the fonts in the
// order given (every font 8 x 16 with a Unicode table), then by the other
// code points that stand for the same shape (U+25B6 for U+25BA, ...).  A
// character that none of them has gets the first font's replacement
// character U+FFFD, or its '?', or a blank cell.
Cp437Glyphs cp437_glyphs(const std::vector<PsfFont>& fonts);

}  // namespace dosfx
