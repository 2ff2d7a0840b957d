// Numbers as dosfx prints them for people.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace dosfx {

// 1234567 as "1,234,567".
inline std::string thousands(uint64_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    return digits;
}

// A CRC-16 as four hex digits, "0A3F".
inline std::string hex16(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// packed as a share of original, "42.5%"; "-" when original is 0.  With a
// width, the number takes that many columns in front of the percent sign,
// and "-" is centred in them ("  -  " for 5), as the columns of a table.
inline std::string ratio_text(uint64_t packed, uint64_t original, int width = 0) {
    if (original == 0) {
        const int pad = width > 1 ? width - 1 : 0;
        return std::string(static_cast<std::size_t>(pad / 2), ' ') + "-" +
               std::string(static_cast<std::size_t>(pad - pad / 2), ' ');
    }
    char text[32];
    std::snprintf(text, sizeof text, "%*.1f%%", width,
                  100.0 * static_cast<double>(packed) / static_cast<double>(original));
    return text;
}

}  // namespace dosfx
