/*
 * Converts between code page 437 and Unicode through one table indexed by code. The way back
 * searches that same table, so the two directions cannot disagree, and whole strings go byte by
 * byte through the table and to_utf8.
 */
#include "charset/cp437.h"

#include "charset/utf8.h"

namespace charset {

namespace {

// 16 codes to a line.
constexpr char32_t glyphs[257] =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    U" !\"#$%&'()*+,-./"
    U"0123456789:;<=>?"
    U"@ABCDEFGHIJKLMNO"
    U"PQRSTUVWXYZ[\\]^_"
    U"`abcdefghijklmno"
    U"pqrstuvwxyz{|}~⌂"
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// A glyph lost from the rows above would shift the later codes down by one; this check then fails
// to compile.
static_assert(glyphs[255] == U'\u00A0' && glyphs[256] == 0);

}  // namespace

char32_t cp437_to_unicode(uint8_t code) { return glyphs[code]; }

int unicode_to_cp437(char32_t c) {
    if (c >= 0x20 && c <= 0x7E) return static_cast<int>(c);
    // Code 0 draws as a blank too, but a blank is 32; start past it.
    for (int code = 1; code < 256; ++code)
        if (glyphs[code] == c && (code < 0x20 || code > 0x7E)) return code;
    return -1;
}

std::string cp437_to_utf8(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        const uint8_t code = static_cast<uint8_t>(c);
        // 127 is left out of the plain range because it draws as ⌂.
        text += code >= 32 && code < 127 ? std::string(1, c) : to_utf8(cp437_to_unicode(code));
    }
    return text;
}

}  // namespace charset
