// The near-optimal parse of the best level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/format.h"

namespace lh5 {

// Parses data (size > 0) into items and block boundaries (as split_blocks
// gives them) that make a short stream.  The first pass is weighed by the
// codes of a lazy parse over the matches found.  As parse_hashed, the
// start bytes before data[start] are history only.
struct OptimalParams {
    unsigned tree_depth;   // candidates the match finder visits per position
    unsigned split_chunk;  // the parse's final block boundaries are chosen among multiples of this many items
    bool polish;           // then moved item by item, in steps from polish_step down
    unsigned long_match;   // a match this long is taken whole (see optimal.cpp)
    int first_gain;        // the first parse takes matches of this gain or more (see optimal.cpp)
    unsigned refits = 0;   // most passes weighed by the final blocks, which they keep (see optimal.cpp)
    unsigned polish_step = 64;
    // A refit that saves less than this share (per 100,000) of the blocks'
    // bits is the last: the next would save less still.  0: no such stop.
    unsigned last_refit_gain = 0;
};
inline constexpr OptimalParams best_optimal = {.tree_depth = 96,
                                               .split_chunk = 96,
                                               .polish = true,
                                               .long_match = 256,
                                               .first_gain = 0,
                                               .refits = 3,
                                               .polish_step = 32,
                                               .last_refit_gain = 50};

void parse_optimal(const uint8_t* data, std::size_t size, std::vector<Item>& items, std::vector<std::size_t>& bounds,
                   std::size_t start = 0, const OptimalParams& params = best_optimal);

// Block boundaries for another parse (new_items) of the data that
// old_items cover: each boundary of bounds goes to the first new item that
// starts at or after the data position where it was.  A boundary that
// would make an empty block is dropped, and a block that comes out longer
// than a block may be is cut into equal parts.
void carry_bounds(const std::vector<Item>& old_items, const std::vector<std::size_t>& bounds,
                  const std::vector<Item>& new_items, std::vector<std::size_t>& new_bounds);

}  // namespace lh5
