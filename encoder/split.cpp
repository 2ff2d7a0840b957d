#include "encoder/split.h"

#include <algorithm>

namespace lh5 {

namespace {

void histogram_of(const Item* items, std::size_t begin, std::size_t end, Histogram& h) {
    h.clear();
    h.add(items + begin, end - begin);
}

// Moves the boundary between two neighbouring blocks to where the two
// cost least together, trying steps of halving size in both directions,
// from first_step down to last_step.
void refine_boundary(const Item* items, std::size_t begin, std::size_t& middle, std::size_t end, std::size_t first_step,
                     std::size_t last_step, HeaderEffort effort) {
    Histogram left, right, moving;
    histogram_of(items, begin, middle, left);
    histogram_of(items, middle, end, right);
    uint64_t best = block_bits(left, effort) + block_bits(right, effort);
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
                Histogram trial_left = left, trial_right = right;
                if (to < middle) {
                    histogram_of(items, to, middle, moving);
                    trial_left.subtract(moving);
                    trial_right.add(moving);
                } else {
                    histogram_of(items, middle, to, moving);
                    trial_left.add(moving);
                    trial_right.subtract(moving);
                }
                const uint64_t bits = block_bits(trial_left, effort) + block_bits(trial_right, effort);
                if (bits < best) {
                    best = bits;
                    middle = to;
                    left = trial_left;
                    right = trial_right;
                    moved = true;
                }
            }
        }
    }
}

// Drops the boundaries whose two blocks cost no more as one.
void drop_boundaries(const Item* items, std::vector<std::size_t>& bounds, HeaderEffort effort) {
    Histogram left, right, both;
    for (std::size_t b = 1; b + 1 < bounds.size();) {
        if (bounds[b + 1] - bounds[b - 1] <= max_block_symbols) {
            histogram_of(items, bounds[b - 1], bounds[b], left);
            histogram_of(items, bounds[b], bounds[b + 1], right);
            both = left;
            both.add(right);
            if (block_bits(both, effort) <= block_bits(left, effort) + block_bits(right, effort)) {
                bounds.erase(bounds.begin() + static_cast<long>(b));
                continue;
            }
        }
        ++b;
    }
}

std::vector<std::size_t> merge_chunks(const Item* items, std::size_t count, std::size_t chunk, bool estimated) {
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
        both = first.h;
        both.add(second.h);
        first.gain = int64_t(first.estimate + second.estimate) -
                     int64_t(estimated ? estimated_block_bits(both) : block_bits(both, effort));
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
    for (std::size_t c = 0; c != SIZE_MAX; c = blocks[c].next) bounds.push_back(blocks[c].begin);
    bounds.push_back(count);
    return bounds;
}

void polish_in_steps(const Item* items, std::vector<std::size_t>& bounds, std::size_t first_step, std::size_t last_step,
                     HeaderEffort effort) {
    for (std::size_t b = 1; b + 1 < bounds.size(); ++b)
        refine_boundary(items, bounds[b - 1], bounds[b], bounds[b + 1], first_step, last_step, effort);
    drop_boundaries(items, bounds, effort);
}

}  // namespace

std::vector<std::size_t> split_blocks(const Item* items, std::size_t count, const SplitParams& params) {
    const std::size_t chunk = std::clamp<std::size_t>(params.chunk, 1, max_block_symbols);
    std::vector<std::size_t> bounds = merge_chunks(items, count, chunk, params.estimated);
    if (bounds.size() > 2) {
        // Merges ordered by estimates leave each boundary where two coarse
        // chunks meet: even without refining item by item, boundaries are
        // moved in steps down to a sixteenth of a chunk where that saves
        // bits.
        if (params.refine)
            polish_in_steps(items, bounds, chunk / 2, 1, HeaderEffort::quick);
        else if (params.estimated)
            polish_in_steps(items, bounds, chunk / 2, std::max<std::size_t>(chunk / 16, 1), HeaderEffort::quick);
    }
    return bounds;
}

void polish_blocks(const Item* items, std::vector<std::size_t>& bounds, unsigned step, HeaderEffort effort) {
    polish_in_steps(items, bounds, step, 1, effort);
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
