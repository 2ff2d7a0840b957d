#include "encoder/split.h"

#include <algorithm>

namespace lh5 {

namespace {

void histogram_of(const Item* items, std::size_t begin, std::size_t end, Histogram& h) {
    h.clear();
    h.add(items + begin, end - begin);
}

// A block of a split: its items' histogram and its size in bits under
// the effort the split is weighed with.
struct Measured {
    Histogram h;
    uint64_t bits;
};

// The blocks between the bounds, measured.
std::vector<Measured> measure_blocks(const Item* items, const std::vector<std::size_t>& bounds, HeaderEffort effort) {
    std::vector<Measured> blocks(bounds.size() - 1);
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
        histogram_of(items, bounds[b], bounds[b + 1], blocks[b].h);
        blocks[b].bits = block_bits(blocks[b].h, effort);
    }
    return blocks;
}

// Moves items[begin..end) from one histogram to the other.
void move_items(const Item* items, std::size_t begin, std::size_t end, Histogram& from, Histogram& to) {
    for (std::size_t i = begin; i < end; ++i) {
        from.remove(items[i]);
        to.add(items[i]);
    }
}

// Where a boundary has been tried.  The two blocks' bits depend on where
// it is alone, and the best seen only falls, so a place tried once would
// never be taken: it is not weighed again.  (Past the room, places go
// unrecorded and are weighed again, to the same end.)
struct Tried {
    static constexpr unsigned room = 64;
    std::size_t at[room];
    unsigned count = 0;
    bool has(std::size_t p) const {
        for (unsigned k = 0; k < count; ++k)
            if (at[k] == p) return true;
        return false;
    }
    void add(std::size_t p) {
        if (count < room) at[count++] = p;
    }
};

// Blocks of fewer items than this are weighed under the effort alone
// when screened (see refine_boundary).
constexpr std::size_t least_screened_items = 256;

uint64_t quick_bits(const Measured& left, const Measured& right) {
    return block_bits(left.h, HeaderEffort::quick) + block_bits(right.h, HeaderEffort::quick);
}

// Moves the boundary between two neighbouring blocks to where the two
// cost least together, trying steps of halving size in both directions,
// from first_step down to last_step.  The blocks' histograms and bits
// follow the boundary.  Screened, a place is weighed under the effort
// only where quick sizes say it saves bits against the best place so
// far: a quick size costs a fraction of a thorough one, and most places
// tried do not pay.  Quick sizes follow the thorough ones' differences
// only where the items outweigh the headers, so blocks of few items are
// not screened.
void refine_boundary(const Item* items, std::size_t begin, std::size_t& middle, std::size_t end, std::size_t first_step,
                     std::size_t last_step, HeaderEffort effort, Measured& left, Measured& right,
                     bool screened = false) {
    uint64_t best = left.bits + right.bits;
    uint64_t best_quick = screened ? quick_bits(left, right) : 0;
    Tried tried;
    tried.add(middle);
    for (std::size_t step = first_step; step >= last_step; step /= 2) {
        bool moved = true;
        while (moved) {
            moved = false;
            for (int direction = -1; direction <= 1 && !moved; direction += 2) {
                std::size_t to;
                if (direction < 0) {
                    if (middle - begin <= step) continue;
                    to = middle - step;
                } else {
                    if (end - middle <= step) continue;
                    to = middle + step;
                }
                if (to - begin > max_block_symbols || end - to > max_block_symbols) continue;
                if (tried.has(to)) continue;
                tried.add(to);
                // The items between go over, and come back unless the
                // boundary stays there.
                if (to < middle)
                    move_items(items, to, middle, left.h, right.h);
                else
                    move_items(items, middle, to, right.h, left.h);
                const bool screen = screened && std::min(to - begin, end - to) >= least_screened_items;
                const uint64_t quick = screen ? quick_bits(left, right) : 0;
                uint64_t left_bits = UINT64_MAX / 2, right_bits = UINT64_MAX / 2;
                if (!screen || quick < best_quick) {
                    left_bits = block_bits(left.h, effort);
                    right_bits = block_bits(right.h, effort);
                }
                if (left_bits + right_bits < best) {
                    best = left_bits + right_bits;
                    middle = to;
                    left.bits = left_bits;
                    right.bits = right_bits;
                    moved = true;
                    if (screened) best_quick = screen ? quick : quick_bits(left, right);
                } else if (to < middle) {
                    move_items(items, to, middle, right.h, left.h);
                } else {
                    move_items(items, middle, to, left.h, right.h);
                }
            }
        }
    }
}

// Drops the boundaries whose two blocks cost no more as one.
void drop_boundaries(std::vector<std::size_t>& bounds, HeaderEffort effort, std::vector<Measured>& blocks) {
    Histogram both;
    // blocks[kept] is the last block kept so far, which may take in the
    // next; bounds[kept + 1] becomes its end.
    std::size_t kept = 0;
    for (std::size_t b = 1; b < blocks.size(); ++b) {
        if (bounds[b + 1] - bounds[kept] <= max_block_symbols) {
            both = blocks[kept].h;
            both.add(blocks[b].h);
            const uint64_t bits = block_bits(both, effort);
            if (bits <= blocks[kept].bits + blocks[b].bits) {
                blocks[kept].h = both;
                blocks[kept].bits = bits;
                continue;
            }
        }
        ++kept;
        bounds[kept] = bounds[b];
        if (kept != b) blocks[kept] = blocks[b];
    }
    bounds[kept + 1] = bounds.back();
    bounds.resize(kept + 2);
    blocks.resize(kept + 1);
}

// Merges the chunks as split_blocks does; the blocks come out measured
// with quick effort.
std::vector<std::size_t> merge_chunks(const Item* items, std::size_t count, std::size_t chunk, bool estimated,
                                      std::vector<Measured>& measured) {
    constexpr HeaderEffort effort = HeaderEffort::quick;
    struct Block {
        std::size_t begin, end;
        std::size_t next, prev;  // neighbours; SIZE_MAX at the ends
        Histogram h;
        uint64_t bits;      // block_bits
        uint64_t estimate;  // estimated_block_bits (without estimates: bits)
        int64_t gain;       // the bits (with estimates: the estimated bits) saved by merging with the next block
        bool alive;
    };
    const std::size_t chunks = (count + chunk - 1) / chunk;
    std::vector<Block> blocks(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
        Block& b = blocks[c];
        b.begin = c * chunk;
        b.end = std::min(count, (c + 1) * chunk);
        b.next = c + 1 < chunks ? c + 1 : SIZE_MAX;
        b.prev = c > 0 ? c - 1 : SIZE_MAX;
        histogram_of(items, b.begin, b.end, b.h);
        b.bits = block_bits(b.h, effort);
        b.estimate = estimated ? estimated_block_bits(b.h) : b.bits;
        b.alive = true;
    }
    // Candidate merges by gain, largest first and, for equal gains, the
    // earliest; stale entries are skipped as they come up.  With estimates
    // the gains are estimated and only order the merges: a candidate is
    // merged only where its exact sizes say it saves bits, and the exact
    // sizes of most candidates are never needed.
    constexpr int64_t slack = 48;  // candidates an estimate puts this far below a gain still get weighed
    std::vector<std::pair<int64_t, std::size_t>> heap;
    Histogram both;
    auto consider = [&](std::size_t a) {
        Block& first = blocks[a];
        first.gain = INT64_MIN;
        if (first.next == SIZE_MAX) return;
        const Block& second = blocks[first.next];
        if (second.end - first.begin > max_block_symbols) return;
        uint64_t union_bits;
        if (estimated) {
            union_bits = estimated_block_bits(first.h, second.h);
        } else {
            both = first.h;
            both.add(second.h);
            union_bits = block_bits(both, effort);
        }
        first.gain = int64_t(first.estimate + second.estimate) - int64_t(union_bits);
        if (first.gain >= (estimated ? -slack : 1)) {
            heap.push_back({first.gain, SIZE_MAX - a});
            std::push_heap(heap.begin(), heap.end());
        }
    };
    for (std::size_t c = 0; c < chunks; ++c) consider(c);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end());
        const auto [gain, key] = heap.back();
        heap.pop_back();
        const std::size_t a = SIZE_MAX - key;
        Block& first = blocks[a];
        if (!first.alive || first.gain != gain) continue;
        Block& second = blocks[first.next];
        both = first.h;
        both.add(second.h);
        const uint64_t bits = estimated ? block_bits(both, effort) : first.bits + second.bits - uint64_t(gain);
        if (bits >= first.bits + second.bits) {
            first.gain = INT64_MIN;  // until a neighbour changes
            continue;
        }
        first.h = both;
        first.end = second.end;
        first.bits = bits;
        first.estimate = estimated ? estimated_block_bits(both) : bits;
        second.alive = false;
        first.next = second.next;
        if (second.next != SIZE_MAX) blocks[second.next].prev = a;
        consider(a);
        if (first.prev != SIZE_MAX) consider(first.prev);
    }
    std::vector<std::size_t> bounds;
    measured.clear();
    for (std::size_t c = 0; c != SIZE_MAX; c = blocks[c].next) {
        bounds.push_back(blocks[c].begin);
        measured.push_back({blocks[c].h, blocks[c].bits});
    }
    bounds.push_back(count);
    return bounds;
}

void polish_in_steps(const Item* items, std::vector<std::size_t>& bounds, std::size_t first_step, std::size_t last_step,
                     HeaderEffort effort, std::vector<Measured>& blocks, bool screened = false) {
    for (std::size_t b = 1; b + 1 < bounds.size(); ++b)
        refine_boundary(items, bounds[b - 1], bounds[b], bounds[b + 1], first_step, last_step, effort, blocks[b - 1],
                        blocks[b], screened);
    drop_boundaries(bounds, effort, blocks);
}

}  // namespace

std::vector<std::size_t> split_blocks(const Item* items, std::size_t count, const SplitParams& params) {
    const std::size_t chunk = std::clamp<std::size_t>(params.chunk, 1, max_block_symbols);
    std::vector<Measured> blocks;
    std::vector<std::size_t> bounds = merge_chunks(items, count, chunk, params.estimated, blocks);
    if (bounds.size() > 2) {
        // Merges ordered by estimates leave each boundary where two coarse
        // chunks meet: even without refining item by item, boundaries are
        // moved in steps down to a sixteenth of a chunk where that saves
        // bits.
        if (params.refine)
            polish_in_steps(items, bounds, chunk / 2, 1, HeaderEffort::quick, blocks);
        else if (params.estimated)
            polish_in_steps(items, bounds, chunk / 2, std::max<std::size_t>(chunk / 16, 1), HeaderEffort::quick,
                            blocks);
    }
    return bounds;
}

void polish_blocks(const Item* items, std::vector<std::size_t>& bounds, unsigned step, HeaderEffort effort) {
    std::vector<Measured> blocks = measure_blocks(items, bounds, effort);
    polish_in_steps(items, bounds, step, 1, effort, blocks);
}

void polish_blocks_screened(const Item* items, std::vector<std::size_t>& bounds, unsigned step, HeaderEffort effort) {
    std::vector<Measured> blocks = measure_blocks(items, bounds, effort);
    polish_in_steps(items, bounds, step, 1, effort, blocks, true);
}

uint64_t blocks_bits(const Item* items, const std::vector<std::size_t>& bounds, HeaderEffort effort) {
    uint64_t bits = 0;
    Histogram h;
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
        histogram_of(items, bounds[b], bounds[b + 1], h);
        bits += block_bits(h, effort);
    }
    return bits;
}

}  // namespace lh5
