// Moving block boundaries where the statistics change (encoder/split):
// the screened polish finds the same places as the full one where the
// change is plain, and leaves blocks of few items to the full weighing.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "encoder/split.h"

namespace {

using namespace lh5;

// Literals drawn from the 16 bytes from first on, count of them.
void append_literals(std::vector<Item>& items, uint16_t first, std::size_t count, std::mt19937& random) {
    for (std::size_t i = 0; i < count; ++i) items.push_back(Item{uint16_t(first + random() % 16), 0});
}

TEST(PolishScreened, FindsWhereTheStatisticsChange) {
    struct Case {
        const char* what;
        std::size_t left, right;  // items of each kind
        std::size_t boundary;     // where the boundary starts
    };
    const std::vector<Case> cases = {
        {"large blocks, boundary too early", 3000, 3000, 2950},
        {"large blocks, boundary too late", 3000, 3000, 3020},
        {"small blocks, not screened", 150, 150, 130},
    };
    for (const Case& c : cases) {
        std::mt19937 random(7);
        std::vector<Item> items;
        append_literals(items, 'a', c.left, random);
        append_literals(items, 'A', c.right, random);
        const std::vector<std::size_t> start = {0, c.boundary, items.size()};
        std::vector<std::size_t> full = start, screened = start;
        polish_blocks(items.data(), full, 32, HeaderEffort::thorough);
        polish_blocks_screened(items.data(), screened, 32, HeaderEffort::thorough);
        EXPECT_EQ(screened, (std::vector<std::size_t>{0, c.left, items.size()})) << c.what;
        EXPECT_EQ(screened, full) << c.what;
    }
}

TEST(PolishScreened, NeverCostsMoreThanItsStart) {
    // Boundaries every 500 items of a mix that changes every 700: most
    // moves do not pay, and some blocks are dropped.
    std::mt19937 random(11);
    std::vector<Item> items;
    for (unsigned part = 0; part < 12; ++part) append_literals(items, uint16_t(part % 3 * 20 + 'a'), 700, random);
    std::vector<std::size_t> bounds;
    for (std::size_t b = 0; b < items.size(); b += 500) bounds.push_back(b);
    bounds.push_back(items.size());
    const uint64_t before = blocks_bits(items.data(), bounds, HeaderEffort::thorough);
    polish_blocks_screened(items.data(), bounds, 64, HeaderEffort::thorough);
    EXPECT_LT(blocks_bits(items.data(), bounds, HeaderEffort::thorough), before);
    ASSERT_GE(bounds.size(), 2u);
    EXPECT_EQ(bounds.front(), 0u);
    EXPECT_EQ(bounds.back(), items.size());
    for (std::size_t b = 1; b < bounds.size(); ++b) EXPECT_LT(bounds[b - 1], bounds[b]);
}

}  // namespace
