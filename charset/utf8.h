// UTF-8, strictly: a character is the shortest sequence for a Unicode
// scalar value (U+0000..U+10FFFF, no surrogates), so that overlong forms,
// stray continuation bytes and sequences cut short are all malformed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace charset {

// Decodes one character at text[at], moving at past it; false on a
// malformed sequence (at then moves by one byte).
bool next_utf8(std::string_view text, std::size_t& at, char32_t& c);

// The UTF-8 bytes of c.
std::string to_utf8(char32_t c);

}  // namespace charset
