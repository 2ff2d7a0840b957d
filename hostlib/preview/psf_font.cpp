#include "hostlib/preview/psf_font.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "charset/cp437.h"
#include "charset/utf8.h"
#include "hostlib/input_file.h"
#include "hostlib/text_format.h"

namespace dosfx {

namespace {

constexpr uint8_t psf1_magic[2] = {0x36, 0x04};
constexpr uint8_t psf2_magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint8_t psf1_mode_512 = 0x01;
constexpr uint8_t psf1_mode_table = 0x02;
constexpr uint8_t psf1_mode_sequences = 0x04;
constexpr uint32_t psf2_flag_table = 0x01;
constexpr std::size_t psf2_header_size = 32;
// A console font is a few kilobytes; this only stops a wrong file from
// being read whole.
constexpr std::size_t largest_font_file = 16u << 20;

// The caller makes sure that at + 3 lies inside b. The top byte is widened first because 0x80 or
// more shifted by 24 does not fit an int; the bytes 20 00 00 00 give 32.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// PSF1's table: 16-bit entries, FFFF ends a glyph's list, FFFE starts its
// sequences.  A table that ends early leaves the remaining glyphs unnamed.
void read_psf1_table(const std::vector<uint8_t>& b, std::size_t at, PsfFont& font) {
    unsigned glyph = 0;
    bool in_sequences = false;
    // Glyphs are counted by their FFFF ends alone: the entries 0041 0391 FFFF 0042 give 0041 and
    // 0391 to glyph 0 and 0042 to glyph 1. Testing at + 2 keeps both bytes of an entry inside the
    // file, and a single byte left over is ignored.
    for (; glyph < font.glyph_count && at + 2 <= b.size(); at += 2) {
        const uint16_t entry = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
        if (entry == 0xFFFF) {
            ++glyph;
            in_sequences = false;
        } else if (entry == 0xFFFE) {
            in_sequences = true;
        } else if (!in_sequences) {
            font.unicode.emplace(entry, glyph);
        }
    }
}

bool read_psf2_table(const std::vector<uint8_t>& b, std::size_t at, PsfFont& font, std::string& error) {
    // The view spans the whole file rather than the table, so that at is the same position in b
    // and in the view, and the offset in the error counts from the start of the font.
    const std::string_view table(reinterpret_cast<const char*>(b.data()), b.size());
    unsigned glyph = 0;
    bool in_sequences = false;
    while (glyph < font.glyph_count && at < b.size()) {
        // FF and FE occur nowhere in UTF-8, so one byte tells a marker from a code point before
        // anything is decoded.
        if (b[at] == 0xFF) {
            ++glyph;
            in_sequences = false;
            ++at;
        } else if (b[at] == 0xFE) {
            in_sequences = true;
            ++at;
        } else {
            char32_t code_point = 0;
            const std::size_t from = at;
            if (!charset::next_utf8(table, at, code_point)) {
                error = "its Unicode table holds bytes that are no UTF-8 (at offset " + std::to_string(from) + ")";
                return false;
            }
            // Code points of a sequence are decoded too, since that is what moves at past them,
            // but they are not recorded.
            if (!in_sequences) font.unicode.emplace(code_point, glyph);
        }
    }
    return true;
}

// Other code points that fonts use for the shape of a code page 437
// character, after the one its Unicode form names.
std::vector<char32_t> equivalents(char32_t code_point) {
    switch (code_point) {
        case 0x0000:
            return {0x0020};  // code 0 is shown blank
        case 0x00A0:
            return {0x0020};  // 255, the no-break space
        case 0x25BA:
            return {0x25B6, 0x25B8};  // 16, the right-pointing triangle
        case 0x25C4:
            return {0x25C0, 0x25C2};  // 17, the left-pointing triangle
        case 0x00DF:
            return {0x03B2};  // 225, sharp s and beta share a glyph
        case 0x03B2:
            return {0x00DF};
        case 0x00B5:
            return {0x03BC};  // 230, micro sign and mu
        case 0x03BC:
            return {0x00B5};
        case 0x03A3:
            return {0x2211};  // 228, sigma and n-ary sum
        case 0x03A9:
            return {0x2126};  // 234, omega and ohm sign
        case 0x03C6:
            return {0x03D5, 0x2205};  // 237, phi as IBM drew it
        case 0x03B5:
            return {0x2208};  // 238, epsilon and element of
        default:
            return {};
    }
}

std::optional<unsigned> find_glyph(const PsfFont& font, char32_t code_point) {
    // The exact code point wins; the others follow in the order listed, so a font without U+25BA
    // but with both U+25B6 and U+25B8 gives the glyph of U+25B6.
    if (auto glyph = font.glyph_for(code_point)) return glyph;
    for (char32_t other : equivalents(code_point))
        if (auto glyph = font.glyph_for(other)) return glyph;
    return std::nullopt;
}

std::array<uint8_t, cell_height> bitmap_of(const PsfFont& font, unsigned glyph) {
    std::array<uint8_t, cell_height> rows{};
    // Takes one byte for each of 16 rows, which is a glyph's whole bitmap only in an 8 x 16 font;
    // the fonts given to cp437_glyphs must have that size.
    std::memcpy(rows.data(), font.glyph(glyph), cell_height);
    return rows;
}

}  // namespace

std::optional<unsigned> PsfFont::glyph_for(char32_t code_point) const {
    const auto found = unicode.find(code_point);
    if (found == unicode.end()) return std::nullopt;
    return found->second;
}

std::optional<PsfFont> parse_psf_font(const std::vector<uint8_t>& b, std::string& error) {
    PsfFont font;
    std::size_t glyphs_at = 0;
    bool has_table = false;
    if (b.size() >= 4 && std::memcmp(b.data(), psf1_magic, 2) == 0) {
        const uint8_t mode = b[2];
        font.width = 8;
        font.height = b[3];
        font.glyph_count = mode & psf1_mode_512 ? 512 : 256;
        has_table = (mode & (psf1_mode_table | psf1_mode_sequences)) != 0;
        glyphs_at = 4;
    } else if (b.size() >= psf2_header_size && std::memcmp(b.data(), psf2_magic, 4) == 0) {
        const uint32_t header_size = le32(b, 8);
        const uint32_t flags = le32(b, 12);
        const uint32_t count = le32(b, 16);
        const uint32_t glyph_bytes = le32(b, 20);
        font.height = le32(b, 24);
        font.width = le32(b, 28);
        // The glyphs start where the header says it ends, so a header longer than 32 bytes is
        // accepted and the rest of it skipped. The upper bound also keeps b.size() - glyphs_at
        // below from wrapping around.
        if (header_size < psf2_header_size || header_size > b.size()) {
            error = "its PSF2 header size " + std::to_string(header_size) + " does not fit the file";
            return std::nullopt;
        }
        // The limits bound the bitmaps to 65536 glyphs of 64 rows of 8 bytes, 32 MiB. The stated
        // glyph size must match the dimensions because PsfFont::glyph steps by them: 12 x 22
        // pixels take 22 rows of 2 bytes, 44 in all.
        if (font.width == 0 || font.height == 0 || font.width > 64 || font.height > 64 || count == 0 || count > 65536 ||
            glyph_bytes != font.height * ((font.width + 7) / 8)) {
            error = "its PSF2 header is inconsistent (" + std::to_string(count) + " glyphs of " +
                    std::to_string(font.width) + " x " + std::to_string(font.height) + " pixels in " +
                    std::to_string(glyph_bytes) + " bytes each)";
            return std::nullopt;
        }
        font.glyph_count = count;
        has_table = (flags & psf2_flag_table) != 0;
        glyphs_at = header_size;
    } else {
        error = "not a PSF console font (no PSF1 or PSF2 magic)";
        return std::nullopt;
    }
    // Only PSF1 gets here with height 0, as the PSF2 branch has refused it; without this test such
    // a font would pass the size check with no bitmaps.
    if (font.height == 0) {
        error = "its glyphs are 0 pixels high";
        return std::nullopt;
    }
    const std::size_t bitmap_size = std::size_t{font.glyph_count} * font.height * font.row_bytes();
    if (b.size() - glyphs_at < bitmap_size) {
        error = "its glyphs are cut short: " + std::to_string(b.size() - glyphs_at) + " of " +
                std::to_string(bitmap_size) + " bytes";
        return std::nullopt;
    }
    font.bitmaps.assign(b.begin() + static_cast<std::ptrdiff_t>(glyphs_at),
                        b.begin() + static_cast<std::ptrdiff_t>(glyphs_at + bitmap_size));
    const std::size_t table_at = glyphs_at + bitmap_size;
    if (has_table) {
        // One magic has matched by now, and the two differ in their first byte, so that byte is
        // enough to choose the table's reader.
        if (b[0] == psf1_magic[0]) {
            read_psf1_table(b, table_at, font);
        } else if (!read_psf2_table(b, table_at, font, error)) {
            return std::nullopt;
        }
    }
    return font;
}

std::optional<PsfFont> load_psf_font(const std::string& path, std::string& error) {
    const OpenInput input(path);
    if (input.fd() < 0) {
        error = input.error();
        return std::nullopt;
    }
    if (input.size() > largest_font_file) {
        error = thousands(input.size()) + " bytes, far too large for a console font";
        return std::nullopt;
    }
    // gzread passes a file that is not compressed through unchanged.
    const int fd = ::dup(input.fd());
    // gzclose closes the descriptor that gzdopen was given, so zlib gets a duplicate and input
    // keeps its own. If gzdopen fails it has not taken the duplicate over, which is then closed
    // here.
    gzFile in = fd < 0 ? nullptr : gzdopen(fd, "rb");
    if (in == nullptr) {
        if (fd >= 0) ::close(fd);
        error = "out of memory";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    for (;;) {
        const int got = gzread(in, chunk, sizeof chunk);
        if (got < 0) {
            int code = 0;
            error = std::string("cannot be read (") + gzerror(in, &code) + ")";
            gzclose(in);
            return std::nullopt;
        }
        if (got == 0) {
            // A gzip stream that stops before its end (and its check) gives
            // what it had and then nothing, with Z_BUF_ERROR.
            int code = Z_OK;
            gzerror(in, &code);
            if (code == Z_BUF_ERROR) {
                error = "its gzip stream is cut short";
                gzclose(in);
                return std::nullopt;
            }
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        // The check before the loop saw the size on disk; this one bounds the unpacked bytes,
        // since a small gzip file can expand to far more.
        if (bytes.size() > largest_font_file) {
            error = "is far too large for a console font";
            gzclose(in);
            return std::nullopt;
        }
    }
    if (gzclose(in) != Z_OK) {
        error = "its gzip stream is cut short";
        return std::nullopt;
    }
    if (!input.unchanged()) {
        error = changed_while_read;
        return std::nullopt;
    }
    return parse_psf_font(bytes, error);
}

Cp437Glyphs cp437_glyphs(const std::vector<PsfFont>& fonts) {
    Cp437Glyphs set;
    std::array<uint8_t, cell_height> stand_in{};
    if (!fonts.empty()) {
        const PsfFont& first = fonts.front();
        if (auto glyph = first.glyph_for(0xFFFD))
            stand_in = bitmap_of(first, *glyph);
        else if (auto question = first.glyph_for(U'?'))
            stand_in = bitmap_of(first, *question);
    }
    for (unsigned code = 0; code < 256; ++code) {
        const char32_t code_point = charset::cp437_to_unicode(static_cast<uint8_t>(code));
        bool found = false;
        // A font is asked for the exact form and then its equivalents before the next font has its
        // turn, so an equivalent in an earlier font beats the exact code point in a later one.
        for (const PsfFont& font : fonts) {
            if (auto glyph = find_glyph(font, code_point)) {
                set.bitmaps[code] = bitmap_of(font, *glyph);
                found = true;
                break;
            }
        }
        if (!found) {
            set.bitmaps[code] = stand_in;
            set.stand_in[code] = true;
        }
    }
    return set;
}

}  // namespace dosfx
