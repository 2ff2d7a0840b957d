// The path search's inner step (optimal.cpp): offering one position's
// matches of a run of lengths to the positions they reach, one by one and
// with SSE2's and AVX2's lanes.  The three give the same costs and arcs.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#endif

#include "encoder/format.h"

namespace lh5 {

// Offers position from, reached at base less the offset's price, a match
// of every length in [shortest, longest] at one distance: the way to
// from + length costs base plus the length symbol's price, and is taken
// where it is cheaper than the cheapest way found so far.  Each target is
// weighed once per call, so the lengths can go in any order: with SSE2
// four at a time, with AVX2 eight, from the shortest up, the last group's
// lanes above longest left as they are.  So the lanes never touch from + 1
// and from + 2, whose costs the next positions read at once; cost, arc and
// length_price need lane_spare entries past the longest.
constexpr unsigned lane_spare = 7;

inline void offer_lengths_one_by_one(uint32_t* cost, Item* arc, std::size_t from, const uint32_t* length_price,
                                     uint32_t base, unsigned shortest, unsigned longest, unsigned distance) {
    for (unsigned length = shortest; length <= longest; ++length) {
        const uint32_t c = base + length_price[length];
        if (c < cost[from + length]) {
            cost[from + length] = c;
            arc[from + length] = {static_cast<uint16_t>(length), static_cast<uint16_t>(distance)};
        }
    }
}

#if defined(__SSE2__)
inline void offer_lengths_sse2(uint32_t* cost, Item* arc, std::size_t from, const uint32_t* length_price, uint32_t base,
                               unsigned shortest, unsigned longest, unsigned distance) {
    // Unsigned order through the signed compare: both sides biased.
    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    const __m128i base_v = _mm_set1_epi32(static_cast<int>(base));
    const __m128i above = _mm_set1_epi32(static_cast<int>(longest) + 1);
    const __m128i step = _mm_set1_epi32(4);
    const __m128i distance_v = _mm_set1_epi32(static_cast<int>(distance << 16));
    __m128i lengths = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(shortest)), _mm_setr_epi32(0, 1, 2, 3));
    for (unsigned length = shortest; length <= longest; length += 4) {
        const __m128i price = _mm_loadu_si128(reinterpret_cast<const __m128i*>(length_price + length));
        const __m128i c = _mm_add_epi32(base_v, price);
        __m128i* cost_at = reinterpret_cast<__m128i*>(cost + from + length);
        __m128i* arc_at = reinterpret_cast<__m128i*>(arc + from + length);
        const __m128i old = _mm_loadu_si128(cost_at);
        const __m128i cheaper = _mm_and_si128(_mm_cmplt_epi32(_mm_xor_si128(c, bias), _mm_xor_si128(old, bias)),
                                              _mm_cmplt_epi32(lengths, above));
        _mm_storeu_si128(cost_at, _mm_or_si128(_mm_and_si128(cheaper, c), _mm_andnot_si128(cheaper, old)));
        const __m128i old_arc = _mm_loadu_si128(arc_at);
        const __m128i new_arc = _mm_or_si128(lengths, distance_v);
        _mm_storeu_si128(arc_at, _mm_or_si128(_mm_and_si128(cheaper, new_arc), _mm_andnot_si128(cheaper, old_arc)));
        lengths = _mm_add_epi32(lengths, step);
    }
}
#endif

// Not on Windows: there GCC keeps 32-byte values on a stack aligned on 16
// bytes only, and an AVX spill of one faults.
#if defined(__x86_64__) && !defined(_WIN32)
// Where offer_lengths_avx2 is built; it runs where avx2_usable().
#define DOSFX_AVX2_OFFERS 1
inline bool avx2_usable() { return __builtin_cpu_supports("avx2"); }

__attribute__((target("avx2"))) inline void offer_lengths_avx2(uint32_t* cost, Item* arc, std::size_t from,
                                                               const uint32_t* length_price, uint32_t base,
                                                               unsigned shortest, unsigned longest, unsigned distance) {
    const __m256i base_v = _mm256_set1_epi32(static_cast<int>(base));
    const __m256i above = _mm256_set1_epi32(static_cast<int>(longest) + 1);
    const __m256i step = _mm256_set1_epi32(8);
    const __m256i distance_v = _mm256_set1_epi32(static_cast<int>(distance << 16));
    __m256i lengths =
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(shortest)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (unsigned length = shortest; length <= longest; length += 8) {
        const __m256i price = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(length_price + length));
        const __m256i c = _mm256_add_epi32(base_v, price);
        __m256i* cost_at = reinterpret_cast<__m256i*>(cost + from + length);
        __m256i* arc_at = reinterpret_cast<__m256i*>(arc + from + length);
        const __m256i old = _mm256_loadu_si256(cost_at);
        // Cheaper: the smaller of the two is not the old cost.
        const __m256i cheaper =
            _mm256_andnot_si256(_mm256_cmpeq_epi32(old, _mm256_min_epu32(c, old)), _mm256_cmpgt_epi32(above, lengths));
        _mm256_storeu_si256(cost_at, _mm256_blendv_epi8(old, c, cheaper));
        const __m256i old_arc = _mm256_loadu_si256(arc_at);
        _mm256_storeu_si256(arc_at, _mm256_blendv_epi8(old_arc, _mm256_or_si256(lengths, distance_v), cheaper));
        lengths = _mm256_add_epi32(lengths, step);
    }
}
#endif

// One of the above.
using OfferLengths = void (*)(uint32_t* cost, Item* arc, std::size_t from, const uint32_t* length_price, uint32_t base,
                              unsigned shortest, unsigned longest, unsigned distance);

}  // namespace lh5
