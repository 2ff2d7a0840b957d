// The items an encoder parses data into, and what ties them to the
// symbols of the -lh5- stream (unpack/lh5_format.h).
#pragma once

#include <bit>
#include <cstdint>

#include "unpack/lh5_format.h"

namespace lh5 {

// The format's constants, shared with the installer's decoders.
using ::code_length_symbols;
using ::literal_symbols;
using ::longest_code;
using ::max_match;
using ::min_match;
using ::offset_symbols;
using ::window_size;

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
