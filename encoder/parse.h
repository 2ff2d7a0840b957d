// Parsing data into literals and matches with hash chains: the fast
// level's parse, and the first parse that weighs the near-optimal parse
// of the normal and best levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/format.h"

namespace lh5 {

// Matches are weighed by gain: length * weight less the bit width of the
// distance, a rough price of its offset.  Of the matches at a position
// the one of highest gain is taken, unless one a byte or two on gains
// enough more to pay for sending the bytes before it as literals (lazy
// matching, as zstd's lazy2 does it).
struct ParseParams {
    unsigned max_chain;   // earlier positions looked at per search
    unsigned nice;        // a match this long ends the search
    int weight;           // value of one matched byte against one offset bit
    int min_gain;         // matches of less gain go as literals
    unsigned depth;       // 0 (greedy), 1 or 2 bytes looked ahead
    int defer_cost;       // gain a match one byte on must exceed the current by
    int defer_cost2;      // the same two bytes on
    unsigned max_lazy;    // a match this long is taken without looking ahead
    unsigned good;        // looking ahead past a match this long, a quarter of max_chain
    unsigned max_insert;  // positions inside a longer match are not hashed
};

// Items for data[start..size); the start bytes before it are history,
// which matches may reach back into but which gives no items.
void parse_hashed(const uint8_t* data, std::size_t size, const ParseParams& params, std::vector<Item>& items,
                  std::size_t start = 0);

}  // namespace lh5
