#include "hostlib/shown_name.h"

#include <cstdint>
#include <cstdio>

namespace dosfx {

namespace {

// The length of the printable UTF-8 character at text[at], or 0 when the
// byte there begins none: a control character (C0, DEL, C1), a byte that
// is not UTF-8, an overlong or surrogate form, or one of the marks that
// turn the direction of the text (U+202A to U+202E, U+2066 to U+2069),
// which would make a name look like another.
std::size_t printable_at(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t first = byte(at);
    if (first >= 0x20 && first < 0x7F) return 1;
    std::size_t length = first >= 0xC2 && first <= 0xDF   ? 2
                         : first >= 0xE0 && first <= 0xEF ? 3
                         : first >= 0xF0 && first <= 0xF4 ? 4
                                                          : 0;
    if (length == 0 || at + length > text.size()) return 0;
    uint32_t code = first & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (code <= 0x9F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069)) return 0;
    return length;
}

std::string escaped(const std::string& name, bool always_quoted) {
    std::string out;
    bool plain = true;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = printable_at(name, at);
        if (length == 0) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<uint8_t>(name[at]));
            out += escape;
            plain = false;
            ++at;
            continue;
        }
        if (name[at] == '"' || name[at] == '\\') out += '\\';
        out.append(name, at, length);
        at += length;
    }
    if (plain && !always_quoted) return name;
    return "\"" + out + "\"";
}

}  // namespace

std::string shown(const std::string& name) { return escaped(name, false); }

std::string quoted_name(const std::string& name) { return escaped(name, true); }

}  // namespace dosfx
