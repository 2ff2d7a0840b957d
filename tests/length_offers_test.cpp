// The path search's inner step (encoder/length_offers.h): SSE2's and
// AVX2's lanes must leave every cost and arc as offering one length at a
// time does, ties and the entries past the longest length included, or the
// streams would depend on the processor that packed them.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "encoder/length_offers.h"

namespace {

using lh5::Item;

struct Offer {
    std::size_t from;
    unsigned shortest, longest, distance;
    uint32_t base;
};

struct Paths {
    std::vector<uint32_t> cost;
    std::vector<Item> arc;
};

// The arcs as length and distance in one word each, to compare whole.
std::vector<uint32_t> words_of(const std::vector<Item>& arcs) {
    std::vector<uint32_t> words;
    for (const Item& a : arcs) words.push_back(uint32_t{a.value} | uint32_t{a.distance} << 16);
    return words;
}

TEST(LengthOffers, EveryWidthWeighsAsOneLengthAtATime) {
    std::mt19937 random(20);
    constexpr std::size_t positions = 1200;
    std::vector<lh5::OfferLengths> widths;
#if defined(__SSE2__)
    widths.push_back(lh5::offer_lengths_sse2);
#endif
#if DOSFX_AVX2_OFFERS
    if (lh5::avx2_usable()) widths.push_back(lh5::offer_lengths_avx2);
#endif
    ASSERT_FALSE(widths.empty());
    for (int round = 0; round < 300; ++round) {
        // Prices and costs near one another, so that many offers tie; now
        // and then costs above 2^31, which a signed compare would misorder.
        const uint32_t high = round % 4 == 0 ? 0xF0000000u : 0;
        std::vector<uint32_t> price(max_match + 1 + lh5::lane_spare);
        for (uint32_t& p : price) p = random() % 64;
        Paths start;
        start.cost.resize(positions + max_match + 1 + lh5::lane_spare);
        start.arc.resize(start.cost.size());
        for (std::size_t j = 0; j < start.cost.size(); ++j) {
            start.cost[j] = random() % 8 == 0 ? UINT32_MAX : high + 100 + random() % 64;
            start.arc[j] = {static_cast<uint16_t>(random()), static_cast<uint16_t>(random())};
        }
        // A position's runs of lengths, as the path search offers them:
        // from the longest match down, each below the one before.
        std::vector<Offer> offers;
        for (std::size_t from = 0; from < positions; from += 1 + random() % 3) {
            unsigned longest = 3 + random() % (max_match - 2);
            while (longest >= 3) {
                const unsigned shortest = 3 + random() % (longest - 2);
                offers.push_back({from, shortest, longest, 1 + static_cast<unsigned>(random() % 8192),
                                  high + 60 + static_cast<uint32_t>(random() % 64)});
                longest = shortest - 1;
            }
        }
        Paths expected = start;
        for (const Offer& o : offers)
            lh5::offer_lengths_one_by_one(expected.cost.data(), expected.arc.data(), o.from, price.data(), o.base,
                                          o.shortest, o.longest, o.distance);
        for (const lh5::OfferLengths offer : widths) {
            Paths got = start;
            for (const Offer& o : offers)
                offer(got.cost.data(), got.arc.data(), o.from, price.data(), o.base, o.shortest, o.longest, o.distance);
            ASSERT_EQ(got.cost, expected.cost) << "round " << round;
            ASSERT_EQ(words_of(got.arc), words_of(expected.arc)) << "round " << round;
        }
    }
}

}  // namespace
