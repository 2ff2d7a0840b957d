/*
 * Encodes a buffer in two stages: a parser turns the bytes into literal and match items, then
 * those items are cut into blocks, each written with a code chosen from its own symbol counts. The
 * level selects the parser, the way of splitting and the effort spent on block headers. Everything
 * is held in local variables, so calls share only constants.
 */
#include "tools/lh5/lh5_encoder.h"

#include <stdexcept>

#include "tools/lh5/block_coder.h"
#include "tools/lh5/optimal.h"
#include "tools/lh5/parse.h"
#include "tools/lh5/split.h"

namespace lh5 {

namespace {

// One byte of look-ahead on short chains.
constexpr ParseParams fast_parse = {.max_chain = 12, .nice = 48, .weight = 8, .min_gain = 14, .depth = 1,
                                    .defer_cost = 4, .defer_cost2 = 0, .max_lazy = 16, .good = 8, .max_insert = 48};
// Two bytes of look-ahead on deep chains.
constexpr ParseParams normal_parse = {.max_chain = 256, .nice = 256, .weight = 8, .min_gain = 0, .depth = 2,
                                      .defer_cost = 4, .defer_cost2 = 7, .max_lazy = 32, .good = 8, .max_insert = max_match};

constexpr SplitParams fast_split = {.chunk = 4096, .refine = false};
constexpr SplitParams normal_split = {.chunk = 512, .refine = false};

// Neighbouring bounds delimit a block: {0, 100, 250} gives items 0..99 and 100..249. Fewer than
// two bounds write no block.
void write_blocks(const std::vector<Item>& items, const std::vector<std::size_t>& bounds, HeaderEffort effort,
                  std::vector<uint8_t>& out) {
    // One writer serves all blocks and is finished once, after the last, because the blocks form a
    // single bit stream.
    BitWriter writer(out);
    Histogram h;
    BlockCode code;
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
        // The histogram is reused, so the previous block's counts must go first.
        h.clear();
        h.add(items.data() + bounds[b], bounds[b + 1] - bounds[b]);
        choose_block_code(h, code, effort);
        write_block(writer, code, items.data() + bounds[b], bounds[b + 1] - bounds[b]);
    }
    writer.finish();
}

}  // namespace

std::vector<uint8_t> encode_lh5(std::span<const uint8_t> data, Level level) {
    return encode_lh5(data, level, nullptr);
}

std::vector<uint8_t> encode_lh5(std::span<const uint8_t> data, Level level,
                                const std::function<void(std::size_t parsed)>& progress) {
    // An empty function, as made from the nullptr above, becomes a null pointer for the parsers.
    const std::function<void(std::size_t)>* report = progress ? &progress : nullptr;
    std::vector<uint8_t> out;
    if (data.empty()) return out;
    if (data.size() >= (std::size_t(1) << 31)) throw std::length_error("encode_lh5: input of 2 GiB or more");
    std::vector<Item> items;
    std::vector<std::size_t> bounds;
    // Only a starting guess: 3,000 bytes reserve 1,016 items, and the vector grows if the data
    // yields more.
    items.reserve(data.size() / 3 + 16);
    HeaderEffort effort = HeaderEffort::thorough;
    switch (level) {
    case Level::fast:
        parse_hashed(data.data(), data.size(), fast_parse, items, report);
        bounds = split_blocks(items.data(), items.size(), fast_split);
        break;
    case Level::normal:
        parse_hashed(data.data(), data.size(), normal_parse, items, report);
        bounds = split_blocks(items.data(), items.size(), normal_split);
        break;
    case Level::best:
        // Unlike the hashed parser, this one fills bounds itself, so no split_blocks call follows.
        parse_optimal(data.data(), data.size(), normal_parse, items, bounds, report);
        effort = HeaderEffort::best;
        break;
    }
    out.reserve(data.size() / 2 + 64);
    write_blocks(items, bounds, effort, out);
    return out;
}

}  // namespace lh5
