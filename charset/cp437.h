// Code page 437, the character set of the PC's text modes, as the VGA font
// draws it: every one of the 256 codes has a glyph, the control codes
// included (1 is ☺, 13 ♪, 127 ⌂).  Code 0 and code 32 both draw as a blank,
// and 255 as a no-break space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace charset {

// The Unicode character that the VGA font draws for code.
char32_t cp437_to_unicode(uint8_t code);

// The code that draws as character c, or -1 when the font has no such
// glyph.  A blank is 32 (not 0), and U+00A0 is 255.  The ASCII control
// characters U+0001..U+001F and U+007F have no glyph of their own and
// give -1; their codes draw as ☺, ☻, ... and ⌂, which are found by those
// symbols.
int unicode_to_cp437(char32_t c);

// Code page 437 bytes as UTF-8, as the VGA font draws them: printable
// ASCII as it stands, every other code (the control codes too) as its
// glyph.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace charset
