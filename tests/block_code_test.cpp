// The encoder's block codes (encoder/huffman, encoder/block_coder): the
// code lengths are optimal, within the 16-bit limit too, and the size
// that weighs candidate blocks is the size of the code the coder chooses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "encoder/block_coder.h"
#include "encoder/huffman.h"

namespace {

using namespace lh5;

uint64_t weighted_bits(const std::vector<uint32_t>& f, const std::vector<uint8_t>& lengths) {
    uint64_t bits = 0;
    for (std::size_t s = 0; s < f.size(); ++s) bits += uint64_t(f[s]) * lengths[s];
    return bits;
}

// The Kraft sum in units of 2^-16, for lengths of 16 bits or less.
uint64_t kraft_units(const std::vector<uint8_t>& lengths) {
    uint64_t sum = 0;
    for (uint8_t l : lengths)
        if (l) sum += uint64_t(1) << (16 - l);
    return sum;
}

// Huffman's cost (the sum of the merged weights), from a heap.
uint64_t huffman_cost(const std::vector<uint32_t>& f) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> heap;
    for (uint32_t x : f)
        if (x) heap.push(x);
    uint64_t cost = 0;
    while (heap.size() > 1) {
        const uint64_t a = heap.top();
        heap.pop();
        const uint64_t b = heap.top();
        heap.pop();
        cost += a + b;
        heap.push(a + b);
    }
    return cost;
}

// Frequency tables: few and many used symbols, ties, gaps, and skewed
// ones whose Huffman codes pass 16 bits.
std::vector<std::vector<uint32_t>> frequency_tables(unsigned count) {
    std::vector<std::vector<uint32_t>> tables;
    std::mt19937 random(20);
    for (unsigned used : {2u, 3u, 7u, 19u, 60u, 200u, count}) {
        if (used > count) continue;
        for (unsigned most : {1u, 3u, 100u, 60000u}) {
            std::vector<uint32_t> f(count, 0);
            for (unsigned k = 0; k < used; ++k) f[random() % count] = 1 + random() % most;
            if (std::count_if(f.begin(), f.end(), [](uint32_t x) { return x != 0; }) >= 2) tables.push_back(f);
        }
    }
    std::vector<uint32_t> fibonacci(count, 0);
    uint32_t a = 1, b = 1;
    const unsigned terms = std::min(count, 24u);
    for (unsigned s = 0; s < terms; ++s) {
        fibonacci[s * count / terms] = a;
        const uint32_t c = a + b;
        a = b;
        b = c;
    }
    tables.push_back(fibonacci);
    return tables;
}

TEST(BlockCode, CodeLengthsAreOptimalAndComplete) {
    for (unsigned count : {unsigned(offset_symbols), unsigned(code_length_symbols), unsigned(literal_symbols)}) {
        for (const std::vector<uint32_t>& f : frequency_tables(count)) {
            std::vector<uint8_t> lengths(count), exact(count);
            limited_code_lengths(f.data(), count, longest_code, lengths.data());
            EXPECT_EQ(kraft_units(lengths), uint64_t(1) << 16);
            uint8_t longest = 0;
            for (std::size_t s = 0; s < f.size(); ++s) {
                EXPECT_EQ(lengths[s] != 0, f[s] != 0) << "symbol " << s;
                longest = std::max(longest, lengths[s]);
            }
            EXPECT_LE(longest, longest_code);
            // Within the limit: Huffman's cost; else that of the exact
            // search with no price for the lengths.
            if (longest < longest_code) EXPECT_EQ(weighted_bits(f, lengths), huffman_cost(f));
            const uint32_t no_price[longest_code + 1] = {};
            header_aware_lengths(f.data(), count, longest_code, no_price, exact.data());
            EXPECT_EQ(weighted_bits(f, lengths), weighted_bits(f, exact));
        }
    }
}

// The least cost of a complete code of at most 16 bits for the used
// frequencies (sorted falling), each length priced: a search over every
// (level, symbols placed, open slots) state, with nothing pruned.
uint64_t least_priced_cost(std::vector<uint32_t> f, const uint32_t* price) {
    std::erase(f, 0u);
    std::sort(f.begin(), f.end(), std::greater<>());
    const unsigned m = static_cast<unsigned>(f.size());
    constexpr uint64_t none = UINT64_MAX;
    // cost[i][a] at the level.
    std::vector<std::vector<uint64_t>> cost(m + 1, std::vector<uint64_t>(m + 1, none));
    cost[0][2] = 0;
    uint64_t best = none;
    for (unsigned level = 1; level <= longest_code; ++level) {
        std::vector<std::vector<uint64_t>> next(m + 1, std::vector<uint64_t>(m + 1, none));
        for (unsigned i = 0; i <= m; ++i)
            for (unsigned a = 1; a <= m - i; ++a) {
                if (cost[i][a] == none) continue;
                if (i < m) cost[i + 1][a - 1] = std::min(cost[i + 1][a - 1], cost[i][a] + uint64_t(f[i]) * level + price[level]);
                if (2 * a + i <= m) next[i][2 * a] = std::min(next[i][2 * a], cost[i][a]);
            }
        best = std::min(best, cost[m][0]);
        cost.swap(next);
    }
    return best;
}

TEST(BlockCode, PricedLengthsCostTheLeast) {
    // Prices like a code-length code's (cheap common lengths, dear
    // missing ones), flat, and random, on the frequency tables above.
    std::mt19937 random(7);
    for (unsigned count : {unsigned(offset_symbols), unsigned(literal_symbols)})
        for (const std::vector<uint32_t>& f : frequency_tables(count))
            for (unsigned kind = 0; kind < 3; ++kind) {
                uint32_t price[longest_code + 1] = {};
                for (unsigned l = 1; l <= longest_code; ++l)
                    price[l] = kind == 0 ? (l >= 4 && l <= 9 ? 2 + l % 3 : 12) : kind == 1 ? 3 : random() % 14;
                std::vector<uint8_t> lengths(count);
                header_aware_lengths(f.data(), count, longest_code, price, lengths.data());
                EXPECT_EQ(kraft_units(lengths), uint64_t(1) << 16);
                uint64_t cost = 0;
                for (unsigned s = 0; s < count; ++s) {
                    EXPECT_EQ(lengths[s] != 0, f[s] != 0);
                    if (lengths[s]) cost += uint64_t(f[s]) * lengths[s] + price[lengths[s]];
                }
                EXPECT_EQ(cost, least_priced_cost(f, price)) << "count " << count << ", prices " << kind;
                // A known code to bound the search with changes nothing.
                std::vector<uint8_t> known(count), bounded(count);
                limited_code_lengths(f.data(), count, longest_code, known.data());
                header_aware_lengths(f.data(), count, longest_code, price, bounded.data(), known.data());
                EXPECT_EQ(bounded, lengths);
                header_aware_lengths(f.data(), count, longest_code, price, bounded.data(), lengths.data());
                EXPECT_EQ(bounded, lengths);
                // Lengths that are no code (all 1 bit) bound nothing.
                for (unsigned s = 0; s < count; ++s) known[s] = f[s] ? 1 : 0;
                header_aware_lengths(f.data(), count, longest_code, price, bounded.data(), known.data());
                EXPECT_EQ(bounded, lengths);
            }
}

TEST(BlockCode, WeighedSizeIsTheChosenCodesSize) {
    // Blocks whose used symbols leave gaps of every length that the zero
    // runs treat apart (1, 2, 3..18, 19, 20 and more), alone and mixed,
    // with no match, one offset symbol and many.
    std::vector<Histogram> blocks;
    std::mt19937 random(4);
    for (unsigned gap = 1; gap <= 24; ++gap)
        for (unsigned offsets : {0u, 1u, 9u}) {
            Histogram h;
            h.clear();
            for (unsigned s = 0; s < literal_symbols; s += gap + 1) h.literal[s] = 1 + random() % 40;
            for (unsigned s = 0; s < offsets; ++s) h.offset[(s * 5) % offset_symbols] += 1 + random() % 30;
            blocks.push_back(h);
        }
    for (unsigned trial = 0; trial < 200; ++trial) {
        Histogram h;
        h.clear();
        const unsigned used = 1 + random() % (trial % 3 == 0 ? 8 : 300);
        for (unsigned k = 0; k < used; ++k) h.literal[random() % literal_symbols] += 1 + random() % 500;
        for (unsigned k = random() % 20; k > 0; --k) h.offset[random() % offset_symbols] += 1 + random() % 50;
        blocks.push_back(h);
    }
    {
        Histogram h;  // one literal/length symbol, the last
        h.clear();
        h.literal[literal_symbols - 1] = 7;
        h.offset[13] = 7;
        blocks.push_back(h);
    }
    for (Histogram& h : blocks) {
        h.symbols = 0;
        h.extra_bits = 0;
        for (unsigned s = 0; s < literal_symbols; ++s) h.symbols += h.literal[s];
        for (unsigned s = 0; s < offset_symbols; ++s) h.extra_bits += uint64_t(h.offset[s]) * offset_extra_bits(s);
        BlockCode code;
        choose_block_code(h, code, HeaderEffort::quick);
        EXPECT_EQ(block_bits(h, HeaderEffort::quick), code.bits());
    }
}

}  // namespace
