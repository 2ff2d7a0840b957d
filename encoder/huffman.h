// Code lengths for prefix codes whose lengths the decoder limits.
#pragma once

#include <cstdint>

namespace lh5 {

// Optimal code lengths of at most max_length bits (1..16) for the symbol
// frequencies: 0 for symbols of frequency 0.  With two or more used
// symbols the code is complete (the Kraft sum is exactly 1); a single used
// symbol gets length 1, and no used symbol leaves all lengths 0.  Ties are
// broken by symbol number, so the result depends on the frequencies only.
// Huffman's construction, with package-merge where that exceeds the limit
// (which needs 2^max_length >= the used symbols).
void limited_code_lengths(const uint32_t* frequencies, unsigned count, unsigned max_length, uint8_t* lengths);

// The same lengths for the m used symbols listed in rising order (each of
// nonzero frequency), where the caller knows them: only their lengths are
// set, the others' left as they are.
void limited_code_lengths_of(const uint32_t* frequencies, const uint16_t* used, unsigned m, unsigned max_length,
                             uint8_t* lengths);

// The used symbols of a frequency table of up to 512 symbols in the order
// the lengths are worked out in, for several codes of the same
// frequencies, or of frequencies each raised by the same amount (which
// keeps the order).
struct SymbolOrder {
    unsigned count;        // symbols in the table
    unsigned used;         // used symbols: the first `used` keys
    uint64_t keys[512];    // frequency << 16 | symbol, rising
};
void order_symbols(const uint32_t* frequencies, unsigned count, SymbolOrder& order);

// limited_code_lengths of the ordered table with every used symbol's
// frequency raised by `added`.
void limited_code_lengths(const SymbolOrder& order, uint32_t added, unsigned max_length, uint8_t* lengths);

// Canonical code values for the lengths, as the decoder assigns them:
// shorter codes first, within a length in increasing symbol order, the
// first code all zeros.  Right-aligned in the low `length` bits.
void canonical_codes(const uint8_t* lengths, unsigned count, uint16_t* codes);

// Code lengths of at most max_length bits that minimise the data bits
// (frequency times length) plus what the lengths cost to send, where a
// symbol of length L costs header_bits[L] (index 1..16).  Every used symbol
// gets a length and the code is complete; needs two or more used symbols
// and 2^max_length of room for them.  Exact, by dynamic programming over
// the tree's levels: with symbols sorted by falling frequency the lengths
// rise, so a state is (level, symbols placed, open slots at the level).
// known, where given (not lengths itself), are the lengths of a code of
// the used symbols, the block's best so far: where it is complete and
// within max_length, the optimum costs no more than it does, which speeds
// the search up and changes nothing in its result.
void header_aware_lengths(const uint32_t* frequencies, unsigned count, unsigned max_length, const uint32_t* header_bits,
                          uint8_t* lengths, const uint8_t* known = nullptr);

}  // namespace lh5
