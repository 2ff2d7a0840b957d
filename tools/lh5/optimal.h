// The near-optimal parse of the best level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/lh5/format.h"
#include "tools/lh5/parse.h"

namespace lh5 {

// Parses data (size > 0) into items and block boundaries (as split_blocks
// gives them) that make a short stream.  first_parse makes the parse whose
// codes weigh the first pass.  As parse_hashed, the start bytes before
// data[start] are history only.
void parse_optimal(const uint8_t* data, std::size_t size, const ParseParams& first_parse, std::vector<Item>& items,
                   std::vector<std::size_t>& bounds, std::size_t start = 0);

}  // namespace lh5
