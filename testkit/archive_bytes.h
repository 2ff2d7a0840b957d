// Facts of the appended archive (and of the .lzh headers beside it) that
// the host side writes and checks, kept here once for the tool, the
// benchmarks and the tests: the bytes of the archive signature, numbers
// appended least significant byte first, and CRC-16/ARC computed bit by
// bit, a reference that does not share the installer's table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testkit {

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

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0) of count bytes,
// continuing from crc.
inline uint16_t crc16_arc_update(uint16_t crc, const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

inline uint16_t crc16_arc(const uint8_t* bytes, std::size_t count) { return crc16_arc_update(0, bytes, count); }
inline uint16_t crc16_arc(const std::vector<uint8_t>& bytes) { return crc16_arc(bytes.data(), bytes.size()); }

}  // namespace testkit
