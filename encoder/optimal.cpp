#include "encoder/optimal.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>

#include "encoder/block_coder.h"
#include "encoder/length_offers.h"
#include "encoder/match_finder.h"
#include "encoder/split.h"
#include "encoder/thread_scratch.h"

// The normal and best levels: a shortest path through the data, where every literal
// and every match found at a position is an edge weighed by what it would
// cost in bits in the block it falls into.  The first path is weighed by
// the coarse blocks of a lazy parse; its items are split into their final
// blocks.  The normal level stops there.
// The best level then refits the parse to its final blocks: each further
// pass is weighed by the codes those blocks would send, and the blocks
// keep their place in the data (see carry_bounds), so that no new split
// is needed; a refit is kept while it makes the blocks shorter, and the
// refits stop once one saves only a small share: each saves less than the
// one before, and costs a whole path search.  Weighing
// by the fine blocks that are sent, not by coarse ones, is what pays:
// more passes weighed by coarse blocks do less at a higher price.
// Long inputs go in segments, each ending its last block, so that memory
// stays bounded.

namespace lh5 {

namespace {

constexpr std::size_t segment_size = 1 << 20;
// A match of long_match bytes or more is taken whole at its position; the
// positions inside it keep only its remainder.  This spares the path
// search hundreds of edges per byte in long repeats, at little loss.
// Prices are in sixteenths of a bit.
constexpr uint32_t unit = 16;

// The lazy parse only weighs the first path: coarse blocks do.
constexpr SplitParams first_split = {.chunk = 2048, .refine = false, .estimated = true};

// What each literal/length symbol and each offset symbol (its extra bits
// included) costs in one block.
struct CostModel {
    std::size_t begin;                               // the first byte of data the block covers
    uint32_t literal[literal_symbols + lane_spare];  // with room for the offers' lanes
    uint32_t offset[offset_symbols];
};

// Prices for the next pass: half the code length the block gave a symbol,
// half the symbol's information content in the block.  The mix keeps the
// passes from settling on the first parse's choices as pure code lengths
// would.  A symbol the block does not use would need a code of its own: a
// little dearer than the longest it has.
void model_for_block(const Histogram& h, const BlockCode& code, CostModel& model) {
    const LiteralCode& literal = code.literal;
    if (literal.single >= 0) {
        for (unsigned s = 0; s < literal_symbols; ++s) model.literal[s] = (s < 256 ? 8 : 10) * unit;
        model.literal[literal.single] = 0;
    } else {
        unsigned longest = 0;
        for (unsigned s = 0; s < literal_symbols; ++s) longest = std::max<unsigned>(longest, literal.lengths[s]);
        const double total = h.symbols;
        for (unsigned s = 0; s < literal_symbols; ++s) {
            const double bits =
                h.literal[s] ? 0.5 * (literal.lengths[s] + std::log2(total / h.literal[s])) : longest + 1;
            model.literal[s] = static_cast<uint32_t>(bits * unit + 0.5);
        }
    }
    const OffsetCode& offset = code.offset;
    if (offset.single >= 0) {
        for (unsigned s = 0; s < offset_symbols; ++s) model.offset[s] = (4 + offset_extra_bits(s)) * unit;
        model.offset[offset.single] = offset_extra_bits(static_cast<unsigned>(offset.single)) * unit;
    } else {
        unsigned longest = 0;
        double matches = 0;
        for (unsigned s = 0; s < offset_symbols; ++s) {
            longest = std::max<unsigned>(longest, offset.lengths[s]);
            matches += h.offset[s];
        }
        for (unsigned s = 0; s < offset_symbols; ++s) {
            const double bits =
                h.offset[s] ? 0.5 * (offset.lengths[s] + std::log2(matches / h.offset[s])) : longest + 1;
            model.offset[s] = static_cast<uint32_t>((bits + offset_extra_bits(s)) * unit + 0.5);
        }
    }
}

unsigned item_length(const Item& item) { return item.distance == 0 ? 1u : item.value; }

// Cost models for the blocks of a parse that starts at data position start.
void models_for(const std::vector<Item>& items, const std::vector<std::size_t>& bounds, std::size_t start,
                std::vector<CostModel>& models) {
    models.resize(bounds.size() - 1);
    Histogram h;
    BlockCode code;
    std::size_t position = start;
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
        models[b].begin = position;
        h.clear();
        for (std::size_t i = bounds[b]; i < bounds[b + 1]; ++i) {
            h.add(items[i]);
            position += item_length(items[i]);
        }
        choose_block_code(h, code, HeaderEffort::quick);
        model_for_block(h, code, models[b]);
    }
}

// The matches of every position of a segment.
struct SegmentMatches {
    std::vector<uint32_t> first;  // per position, index of its first match; one more entry at the end
    std::vector<Match> matches;   // growing lengths per position
};

// What a parse works in, kept by each thread from one segment to the
// next: the buffers of a segment are megabytes, and memory that is new to
// the process costs a page fault per 4 KB when it is first touched.
struct Workspace {
    BinaryTree tree;
    SegmentMatches found;
    std::vector<CostModel> models;
    std::vector<Item> trial, best_items;
    std::vector<std::size_t> trial_bounds, best_bounds;
    std::vector<uint32_t> cost;
    std::vector<Item> arc;  // the last item of the cheapest way to each position
};

void find_matches(BinaryTree& tree, unsigned tree_depth, unsigned long_match, std::size_t begin, std::size_t end,
                  SegmentMatches& out) {
    // The tree writes straight into the list, which is kept longer than
    // what it holds so far and cut to that at the end.
    std::vector<Match>& matches = out.matches;
    std::size_t used = 0;
    const auto room = [&matches, &used](std::size_t more) {
        if (matches.size() < used + more) matches.resize(std::max(2 * matches.size(), used + more));
    };
    out.first.resize(end - begin + 1);
    std::size_t i = begin;
    while (i < end) {
        out.first[i - begin] = static_cast<uint32_t>(used);
        room(max_match);
        const unsigned count = tree.find(i, tree_depth, matches.data() + used);
        used += count;
        if (count > 0 && matches[used - 1].length >= long_match) {
            // Inside a long match only its remainder is offered.
            const Match longest = matches[used - 1];
            const std::size_t stop = std::min(end, i + longest.length);
            room(stop - i);
            for (std::size_t j = i + 1; j < stop; ++j) {
                out.first[j - begin] = static_cast<uint32_t>(used);
                tree.skip(j, tree_depth);
                const unsigned rest = longest.length - static_cast<unsigned>(j - i);
                if (rest >= min_match) matches[used++] = {static_cast<uint16_t>(rest), longest.distance};
            }
            i = stop;
            continue;
        }
        ++i;
    }
    out.first[end - begin] = static_cast<uint32_t>(used);
    matches.resize(used);
}

// A lazy parse over the matches found, to weigh the first pass: at each
// position the match of highest gain (length * 8 less the bit width of
// the distance, a rough price of its offset), unless the next position's
// gains more; a match of less gain than least_gain goes as literals.
void lazy_parse_of_matches(const uint8_t* data, std::size_t begin, std::size_t end, const SegmentMatches& found,
                           int least_gain, std::vector<Item>& items) {
    const std::size_t n = end - begin;
    const Match* matches = found.matches.data();
    const uint32_t* first_match = found.first.data();
    auto best_at = [&](std::size_t i, int* gain) -> Match {
        Match best{0, 0};
        // In locals: a store through gain could alias the match indices.
        int best_gain = INT32_MIN;
        if (i < n) {
            const uint32_t last = first_match[i + 1];
            const std::size_t left = n - i;
            for (uint32_t k = first_match[i]; k < last; ++k) {
                const unsigned length = std::min<std::size_t>(matches[k].length, left);
                if (length < min_match) continue;
                const int g = static_cast<int>(length) * 8 - static_cast<int>(std::bit_width(matches[k].distance));
                if (g > best_gain) {
                    best_gain = g;
                    best = {static_cast<uint16_t>(length), matches[k].distance};
                }
            }
        }
        *gain = best_gain;
        return best;
    };
    constexpr int defer_cost = 4;
    std::size_t i = 0;
    int gain = 0;
    Match here = best_at(0, &gain);
    while (i < n) {
        if (here.length == 0 || gain < least_gain) {
            items.push_back({data[begin + i], 0});
            here = best_at(++i, &gain);
            continue;
        }
        int next_gain = 0;
        const Match next = best_at(i + 1, &next_gain);
        if (next.length != 0 && next_gain > gain + defer_cost) {
            items.push_back({data[begin + i], 0});
            ++i;
            here = next;
            gain = next_gain;
            continue;
        }
        items.push_back({here.length, here.distance});
        i += here.length;
        here = best_at(i, &gain);
    }
}

// The cheapest items for data[begin..end) under the models, with offer
// inlined (always_inline: the AVX2 copy below takes the body as its own).
template <OfferLengths offer>
[[gnu::always_inline]] inline void shortest_path_with(const uint8_t* data, std::size_t begin, std::size_t end,
                                                      const SegmentMatches& found, unsigned long_match,
                                                      const std::vector<CostModel>& models, std::vector<Item>& items) {
    static_assert(sizeof(Item) == 4 && offsetof(Item, value) == 0 && offsetof(Item, distance) == 2);
    const std::size_t n = end - begin;
    Workspace& workspace = thread_scratch<Workspace>();
    std::vector<uint32_t>& cost_of = workspace.cost;
    std::vector<Item>& arc_of = workspace.arc;
    // Entries to spare past position n for the offers.  Every position is
    // reached by a literal, so the way back reads only arcs that this
    // search wrote: they need no clearing.
    cost_of.assign(n + 1 + lane_spare, UINT32_MAX);
    arc_of.resize(n + 1 + lane_spare);
    uint32_t* const cost = cost_of.data();
    Item* const arc = arc_of.data();
    cost[0] = 0;
    std::size_t model = 0;
    // The position (from begin) where the next model takes over.
    auto next_model_at = [&] { return model + 1 < models.size() ? models[model + 1].begin - begin : SIZE_MAX; };
    std::size_t next_model = next_model_at();
    const Match* matches = found.matches.data();
    const uint32_t* first_match = found.first.data();
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= next_model) {
            while (model + 1 < models.size() && models[model + 1].begin <= begin + i) ++model;
            next_model = next_model_at();
        }
        const CostModel& m = models[model];
        const uint32_t here = cost[i];
        const uint8_t byte = data[begin + i];
        if (here + m.literal[byte] < cost[i + 1]) {
            cost[i + 1] = here + m.literal[byte];
            arc[i + 1] = {byte, 0};
        }
        const uint32_t first = first_match[i], last = first_match[i + 1];
        if (first == last) continue;
        const uint32_t* length_price = m.literal + length_symbol(0);
        if (matches[last - 1].length >= long_match) {
            const Match& whole = matches[last - 1];
            const std::size_t to = i + whole.length;
            if (to <= n) {
                const uint32_t c = here + length_price[whole.length] + m.offset[offset_symbol(whole.distance)];
                if (c < cost[to]) {
                    cost[to] = c;
                    arc[to] = {whole.length, whole.distance};
                }
            }
            continue;
        }
        // For each length, the cheapest offset among the matches at least
        // that long: walk from the longest down, and offer each run of
        // lengths that shares its cheapest offset at once.
        unsigned longest = matches[last - 1].length;
        if (i + longest > n) longest = static_cast<unsigned>(n - i);
        uint32_t best_offset = m.offset[offset_symbol(matches[last - 1].distance)];
        unsigned best_distance = matches[last - 1].distance;
        for (uint32_t k = last - 1; k-- > first;) {
            const uint32_t oc = m.offset[offset_symbol(matches[k].distance)];
            if (oc >= best_offset) continue;
            // Lengths above matches[k] take the offset found so far.
            const unsigned shortest = matches[k].length + 1u;
            if (shortest <= longest)
                offer(cost, arc, i, length_price, here + best_offset, shortest, longest, best_distance);
            if (longest > matches[k].length) longest = matches[k].length;
            best_offset = oc;
            best_distance = matches[k].distance;
        }
        if (min_match <= longest)
            offer(cost, arc, i, length_price, here + best_offset, min_match, longest, best_distance);
    }
    const std::size_t mark = items.size();
    for (std::size_t j = n; j > 0; j -= item_length(arc[j])) items.push_back(arc[j]);
    std::reverse(items.begin() + static_cast<long>(mark), items.end());
}

#if DOSFX_AVX2_OFFERS
__attribute__((target("avx2"))) void shortest_path_avx2(const uint8_t* data, std::size_t begin, std::size_t end,
                                                        const SegmentMatches& found, unsigned long_match,
                                                        const std::vector<CostModel>& models,
                                                        std::vector<Item>& items) {
    shortest_path_with<offer_lengths_avx2>(data, begin, end, found, long_match, models, items);
}
#endif

// The same path whatever the offers' width: each weighs every length alike.
void shortest_path(const uint8_t* data, std::size_t begin, std::size_t end, const SegmentMatches& found,
                   unsigned long_match, const std::vector<CostModel>& models, std::vector<Item>& items) {
#if DOSFX_AVX2_OFFERS
    static const bool avx2 = avx2_usable();
    if (avx2) return shortest_path_avx2(data, begin, end, found, long_match, models, items);
#endif
#if defined(__SSE2__)
    shortest_path_with<offer_lengths_sse2>(data, begin, end, found, long_match, models, items);
#else
    shortest_path_with<offer_lengths_one_by_one>(data, begin, end, found, long_match, models, items);
#endif
}

}  // namespace

void carry_bounds(const std::vector<Item>& old_items, const std::vector<std::size_t>& bounds,
                  const std::vector<Item>& new_items, std::vector<std::size_t>& new_bounds) {
    new_bounds.assign(1, 0);
    std::size_t old_position = 0, i = 0;
    std::size_t new_position = 0, j = 0;
    auto end_block_at = [&](std::size_t at) {
        const std::size_t from = new_bounds.back();
        if (at <= from) return;
        const std::size_t parts = (at - from + max_block_symbols - 1) / max_block_symbols;
        for (std::size_t k = 1; k < parts; ++k) new_bounds.push_back(from + (at - from) * k / parts);
        new_bounds.push_back(at);
    };
    for (std::size_t b = 1; b + 1 < bounds.size(); ++b) {
        for (; i < bounds[b]; ++i) old_position += item_length(old_items[i]);
        while (j < new_items.size() && new_position < old_position) new_position += item_length(new_items[j++]);
        if (j < new_items.size()) end_block_at(j);
    }
    end_block_at(new_items.size());
}

void parse_optimal(const uint8_t* data, std::size_t size, std::vector<Item>& items, std::vector<std::size_t>& bounds,
                   std::size_t start, const OptimalParams& params) {
    const unsigned tree_depth = params.tree_depth;
    const SplitParams final_split = {
        .chunk = params.split_chunk, .refine = params.polish, .estimated = params.split_chunk >= 512};
    Workspace& workspace = thread_scratch<Workspace>();
    BinaryTree& tree = workspace.tree;
    tree.reset(data, size);
    for (std::size_t j = 0; j < start; ++j) tree.skip(j, tree_depth);
    SegmentMatches& found = workspace.found;
    std::vector<CostModel>& models = workspace.models;
    std::vector<Item>& trial = workspace.trial;
    std::vector<Item>& best_items = workspace.best_items;
    std::vector<std::size_t>& trial_bounds = workspace.trial_bounds;
    std::vector<std::size_t>& best_bounds = workspace.best_bounds;
    items.clear();
    bounds.assign(1, 0);
    for (std::size_t begin = start; begin < size; begin += segment_size) {
        const std::size_t end = std::min(size, begin + segment_size);
        find_matches(tree, tree_depth, params.long_match, begin, end, found);
        trial.clear();
        lazy_parse_of_matches(data, begin, end, found, params.first_gain, trial);
        models_for(trial, split_blocks(trial.data(), trial.size(), first_split), begin, models);
        best_items.clear();
        shortest_path(data, begin, end, found, params.long_match, models, best_items);
        best_bounds = split_blocks(best_items.data(), best_items.size(), final_split);
        if (params.polish)
            polish_blocks_screened(best_items.data(), best_bounds, params.polish_step, HeaderEffort::thorough);
        if (params.refits > 0) {
            // Refits are compared by quick sizes: they order them as
            // thorough ones do, at a fraction of the time.
            uint64_t kept_bits = blocks_bits(best_items.data(), best_bounds, HeaderEffort::quick);
            for (unsigned refit = 0; refit < params.refits; ++refit) {
                models_for(best_items, best_bounds, begin, models);
                trial.clear();
                shortest_path(data, begin, end, found, params.long_match, models, trial);
                carry_bounds(best_items, best_bounds, trial, trial_bounds);
                const uint64_t bits = blocks_bits(trial.data(), trial_bounds, HeaderEffort::quick);
                if (bits >= kept_bits) break;
                const bool last = (kept_bits - bits) * 100000 < kept_bits * params.last_refit_gain;
                kept_bits = bits;
                best_items.swap(trial);
                best_bounds.swap(trial_bounds);
                if (last) break;
            }
        }
        const std::size_t offset = items.size();
        if (offset == 0)
            items.swap(best_items);
        else
            items.insert(items.end(), best_items.begin(), best_items.end());
        for (std::size_t b = 1; b < best_bounds.size(); ++b) bounds.push_back(offset + best_bounds[b]);
    }
}

}  // namespace lh5
