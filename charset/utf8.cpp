/*
 * Converts between UTF-8 bytes and code points, one character at a time. The decoder takes length
 * and payload from the first byte, gathers the continuation bytes, then checks the finished value;
 * it writes c only on success.
 */
#include "charset/utf8.h"

#include <cstdint>

namespace charset {

bool next_utf8(std::string_view text, std::size_t& at, char32_t& c) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    // Read without a check, so the caller must keep at below text.size().
    const uint8_t first = byte(at);
    int extra = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (first < 0x80) {
        c = first;
        ++at;
        return true;
    } else if ((first & 0xE0) == 0xC0) {
        extra = 1, value = first & 0x1F, smallest = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        extra = 2, value = first & 0x0F, smallest = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        extra = 3, value = first & 0x07, smallest = 0x10000;
    } else {
        ++at;
        return false;
    }
    // The sum is the index of the sequence's last byte, so nothing beyond the text is read.
    if (at + static_cast<std::size_t>(extra) >= text.size()) {
        ++at;
        return false;
    }
    for (int i = 1; i <= extra; ++i) {
        const uint8_t next = byte(at + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80) {
            ++at;
            return false;
        }
        value = value << 6 | (next & 0x3F);
    }
    // The bytes C0 80 give value 0, below smallest 0x80, and are refused as overlong.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return false;
    }
    at += static_cast<std::size_t>(extra) + 1;
    c = value;
    return true;
}

// Does not check its argument, so the caller must pass a scalar value. U+263A becomes E2 98 BA.
std::string to_utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace charset
