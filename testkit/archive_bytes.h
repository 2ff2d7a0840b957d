// Facts of the appended archive that the tests and benchmarks check
// against: the host library's signature and number writers, and CRC-16/ARC
// computed bit by bit, a reference that does not share the installer's
// table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostlib/archive_bytes.h"

namespace testkit {

using dosfx::put16;
using dosfx::put32;
using dosfx::signature_bytes;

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
