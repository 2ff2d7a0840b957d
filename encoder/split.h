// Choosing where blocks begin: each block sends its own codes, so a
// boundary costs a header and pays where the statistics change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/block_coder.h"
#include "encoder/format.h"

namespace lh5 {

struct SplitParams {
    unsigned chunk;  // boundaries are first chosen among multiples of this many items
    bool refine;     // then moved item by item where that saves bits
    bool estimated;  // merges ordered by estimated_block_bits: faster, for chunks of hundreds of items
};

// Block boundaries for items[0..count): ascending item indices, the first
// 0 and the last count, every block 1..65,535 items.  count must be > 0.
// Every chunk starts as a block of its own, and the neighbours whose union
// saves the most bits are merged while a merge saves any (sizes as
// block_bits gives them with quick effort; with estimates, the neighbours
// whose union saves the most by estimate go first).  Then, with refine,
// each boundary is moved item by item where that saves bits; with
// estimates and without refine, in steps of no less than a sixteenth of a
// chunk.
std::vector<std::size_t> split_blocks(const Item* items, std::size_t count, const SplitParams& params);

// Moves each boundary to where its two blocks cost least under the given
// effort and drops those that do not pay for a header.
void polish_blocks(const Item* items, std::vector<std::size_t>& bounds, unsigned step, HeaderEffort effort);

// As polish_blocks, but a place is weighed under the effort only where
// quick sizes say it may pay (blocks of a few hundred items or more):
// faster, and nearly as short.
void polish_blocks_screened(const Item* items, std::vector<std::size_t>& bounds, unsigned step, HeaderEffort effort);

// Bits of the blocks under the effort.
uint64_t blocks_bits(const Item* items, const std::vector<std::size_t>& bounds, HeaderEffort effort);

}  // namespace lh5
