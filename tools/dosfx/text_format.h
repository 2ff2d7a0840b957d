// Numbers as dosfx prints them for people.
#pragma once

#include <cstdint>
#include <string>

namespace dosfx {

// 1234567 as "1,234,567".
inline std::string thousands(uint64_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    return digits;
}

}  // namespace dosfx
