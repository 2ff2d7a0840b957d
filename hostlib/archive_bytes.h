// Bytes of the appended archive (and of the .lzh headers beside it) that
// the host side writes and checks: the archive signature, and numbers
// appended least significant byte first, as both formats store them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dosfx {

// The first five bytes of the archive header.
inline constexpr std::array<uint8_t, 5> signature_bytes = {0x01, 0x56, 0x51, 0x58, 0x01};

// Both formats store their numbers little-endian.
inline void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace dosfx
