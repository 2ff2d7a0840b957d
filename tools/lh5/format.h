// Constants of the -lh5- stream and the items an encoder parses data into.
#pragma once

#include <bit>
#include <cstdint>

namespace lh5 {

inline constexpr unsigned window_size = 8192;   // farthest distance back
inline constexpr unsigned min_match = 3;
inline constexpr unsigned max_match = 256;

// Literal/length symbols: 0..255 are literal bytes, 256..509 the match
// lengths 3..256.
inline constexpr unsigned literal_symbols = 510;
// Offset symbols: 0 is offset 0; s = 1..13 covers offsets 2^(s-1) to
// 2^s - 1 with s - 1 extra bits.  Offset = distance - 1.
inline constexpr unsigned offset_symbols = 14;
// The code-length code: 0..2 code zero runs, 3..18 the lengths 1..16.
inline constexpr unsigned length_symbols = 19;
inline constexpr unsigned max_code_length = 16;

// The decoder reads a 16-bit symbol count per block.  0 would stand for
// 65,536 in the installer, but other decoders refuse it.
inline constexpr unsigned max_block_symbols = 65535;

// One parsed item: a literal when distance is 0, else a match.
struct Item {
    uint16_t value;     // the literal byte, or the match length 3..256
    uint16_t distance;  // 0, or 1..8,192
};

inline constexpr unsigned literal_symbol(const Item& item) {
    return item.distance == 0 ? item.value : item.value + 253u;
}
inline constexpr unsigned length_symbol(unsigned length) { return length + 253u; }

// The offset symbol of a distance (1..8,192); its extra bits number
// symbol - 1 (none for symbols 0 and 1).
inline constexpr unsigned offset_symbol(unsigned distance) {
    const unsigned offset = distance - 1;
    return offset == 0 ? 0u : static_cast<unsigned>(std::bit_width(offset));
}
inline constexpr unsigned offset_extra_bits(unsigned symbol) { return symbol == 0 ? 0u : symbol - 1; }

}  // namespace lh5
