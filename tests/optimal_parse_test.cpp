// Block boundaries carried from one parse of the data to another
// (encoder/optimal): they keep their place in the data, no block is empty
// and none is longer than a block may be.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "encoder/optimal.h"

namespace {

using namespace lh5;

std::vector<Item> literals(std::size_t count) { return std::vector<Item>(count, Item{'a', 0}); }

// Items for the lengths given: 1 a literal, 3 or more a match.
std::vector<Item> parse_of(const std::vector<unsigned>& lengths) {
    std::vector<Item> items;
    for (unsigned length : lengths) items.push_back(length == 1 ? Item{'a', 0} : Item{uint16_t(length), 1});
    return items;
}

TEST(CarryBounds, BoundariesKeepTheirPlaceInTheData) {
    struct Case {
        const char* what;
        std::vector<unsigned> old_parse;
        std::vector<std::size_t> old_bounds;
        std::vector<unsigned> new_parse;
        std::vector<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {"the same parse", {1, 3, 1, 1, 4}, {0, 2, 5}, {1, 3, 1, 1, 4}, {0, 2, 5}},
        // data positions 0..9; the old boundaries are at positions 4 and 6
        {"a boundary at a new item's start", {1, 3, 1, 1, 4}, {0, 2, 4, 5}, {4, 1, 1, 4}, {0, 1, 3, 4}},
        {"a boundary inside a new match goes to its end", {1, 3, 1, 1, 4}, {0, 2, 5}, {1, 1, 1, 4, 3}, {0, 4, 5}},
        {"two boundaries in one match become one", {1, 3, 1, 1, 4}, {0, 2, 4, 5}, {1, 1, 1, 6, 1}, {0, 4, 5}},
        {"a boundary in the last item goes", {1, 3, 1, 1, 4}, {0, 4, 5}, {1, 1, 1, 1, 6}, {0, 5}},
        {"one block", {1, 3}, {0, 2}, {4}, {0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> bounds;
        carry_bounds(parse_of(c.old_parse), c.old_bounds, parse_of(c.new_parse), bounds);
        EXPECT_EQ(bounds, c.expected) << c.what;
    }
}

TEST(CarryBounds, ABlockGrownPastTheLimitIsCutIntoEqualParts) {
    // 40,000 bytes as matches of 4 in the old parse, 10,000 items; as
    // literals in the new one, a block of 40,000 items after its boundary
    // and one of 150,000 before it.
    std::vector<Item> old_items(37500 + 10000, Item{4, 1});
    const std::vector<std::size_t> old_bounds = {0, 37500, old_items.size()};
    std::vector<std::size_t> bounds;
    carry_bounds(old_items, old_bounds, literals(190000), bounds);
    EXPECT_EQ(bounds, (std::vector<std::size_t>{0, 50000, 100000, 150000, 190000}));
    for (std::size_t b = 1; b < bounds.size(); ++b) EXPECT_LE(bounds[b] - bounds[b - 1], max_block_symbols);
}

}  // namespace
