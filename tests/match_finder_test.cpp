// The optimal parser's match finder (encoder/match_finder.h): with no
// limit on its depth the binary tree lists, at every position, exactly the
// matches a search of the whole window finds: the nearest match of 3 bytes
// or more, then the nearest one longer than that, and so on, each as long
// as it reaches (at most 256 bytes, never past the data's end, never more
// than 8,192 bytes back).  Positions only inserted change nothing of that.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "encoder/match_finder.h"

namespace {

using namespace lh5;

std::vector<Match> matches_by_search(const std::vector<uint8_t>& data, std::size_t pos) {
    std::vector<Match> found;
    const std::size_t left = data.size() - pos;
    const std::size_t limit = left < max_match ? left : max_match;
    std::size_t best = min_match - 1;
    for (std::size_t distance = 1; distance <= pos && distance <= window_size && best < limit; ++distance) {
        const uint8_t* earlier = &data[pos - distance];
        if (earlier[best] != data[pos + best]) continue;  // cannot be longer
        std::size_t length = 0;
        while (length < limit && earlier[length] == data[pos + length]) ++length;
        if (length > best) {
            best = length;
            found.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
        }
    }
    return found;
}

std::vector<uint8_t> random_bytes(std::size_t size, unsigned alphabet, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>('a' + random() % alphabet);
    return data;
}

// Pieces of a few words repeated at random distances, some beyond the
// window, with runs of one byte between them.
std::vector<uint8_t> repeats(std::size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data;
    const std::string words[] = {"match", "matches", "matching", "patch", std::string("\0\0\0\1", 4), "at"};
    while (data.size() < size) {
        const unsigned pick = random() % 10;
        if (pick < 6) {
            data.insert(data.end(), words[pick].begin(), words[pick].end());
        } else if (pick < 8 && data.size() > 300) {
            const std::size_t from = random() % data.size();
            const std::size_t length = 3 + random() % 300;
            for (std::size_t i = 0; i < length && from + i < data.size(); ++i) data.push_back(data[from + i]);
        } else {
            data.insert(data.end(), random() % 400, static_cast<uint8_t>(random() % 3));
        }
    }
    data.resize(size);
    return data;
}

TEST(MatchFinder, UnboundedTreeListsTheNearestMatchOfEachLength) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"two letters", random_bytes(8000, 2, 1)},
        {"four letters", random_bytes(8000, 4, 2)},
        {"repeats past the window", repeats(70000, 3)},
        {"one byte", std::vector<uint8_t>(700, 'x')},
        {"three bytes", {'a', 'b', 'c'}},
        {"a match of three at the end", {'a', 'b', 'c', 'x', 'a', 'b', 'c'}},
        {"a match of four at the end", {'a', 'b', 'c', 'd', 'a', 'b', 'c', 'd'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every position, then again with runs of positions only inserted.
        for (const unsigned skipping : {0u, 1u}) {
            BinaryTree tree(c.data.data(), c.data.size());
            Match out[max_match];
            std::size_t mismatches = 0;
            for (std::size_t pos = 0; pos < c.data.size(); ++pos) {
                if (skipping && pos % 11 >= 7) {
                    tree.skip(pos, UINT32_MAX);
                    continue;
                }
                const unsigned count = tree.find(pos, UINT32_MAX, out);
                const std::vector<Match> expected = matches_by_search(c.data, pos);
                bool same = count == expected.size();
                for (unsigned k = 0; same && k < count; ++k)
                    same = out[k].length == expected[k].length && out[k].distance == expected[k].distance;
                if (!same && mismatches++ < 3) {
                    ADD_FAILURE() << "at " << pos << ": " << count << " matches, " << expected.size() << " expected"
                                  << (count ? ", first " + std::to_string(out[0].length) + "@" +
                                                  std::to_string(out[0].distance)
                                            : std::string());
                }
            }
            EXPECT_EQ(mismatches, 0u) << (skipping ? "with positions skipped" : "every position found");
        }
    }
}

}  // namespace
