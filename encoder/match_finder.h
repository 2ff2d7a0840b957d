// Finding earlier occurrences of the bytes at a position, within the
// 8,192-byte window: hash chains for the greedy and lazy parses, a binary
// tree that lists every better match for the optimal parser.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encoder/format.h"

namespace lh5 {

// Bytes a[0..] and b[0..] have in common, at most limit.
inline unsigned common_length(const uint8_t* a, const uint8_t* b, unsigned limit) {
    unsigned length = 0;
    while (length + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little)
                return length + static_cast<unsigned>(std::countr_zero(x ^ y)) / 8;
            else
                return length + static_cast<unsigned>(std::countl_zero(x ^ y)) / 8;
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

inline uint32_t hash3(const uint8_t* p, unsigned bits) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 0x9E3779B1u) >> (32 - bits);
}

// Tables sized for the data: a small file (most of a set of small files)
// gets small tables, which are cleared in a fraction of the time.  Hash
// bits: two more than the size's bits, at most `most`; ring slots: the
// size rounded up to a power of two, at most two windows (positions of a
// ring no larger than the data never share a slot).
inline unsigned hash_bits_for(std::size_t size, unsigned most) {
    const unsigned bits = static_cast<unsigned>(std::bit_width(size)) + 2;
    return bits < 8 ? 8 : bits > most ? most : bits;
}
inline unsigned ring_for(std::size_t size) {
    return size >= 2 * window_size ? 2 * window_size : static_cast<unsigned>(std::bit_ceil(size < 2 ? 2 : size));
}

// Positions before the data, far enough back to lie outside any window.
inline constexpr int32_t no_position = -0x40000000;

// Chains of earlier positions with the same hash of their first three
// bytes, newest first.
class HashChains {
  public:
    HashChains(const uint8_t* data, std::size_t size)
        : data_(data),
          size_(size),
          hash_bits(hash_bits_for(size, 15)),
          ring(ring_for(size)),
          head_(std::size_t(1) << hash_bits, no_position),
          prev_(ring) {}

    // Adds pos (at least three bytes must follow it, pos included).
    void insert(std::size_t pos) {
        const uint32_t h = hash3(data_ + pos, hash_bits);
        prev_[pos & (ring - 1)] = head_[h];
        head_[h] = static_cast<int32_t>(pos);
    }

    // The match at pos with the highest gain, length * weight less the
    // bit width of the distance (a rough price of the offset): a longer
    // match farther back wins only where its extra bytes pay for the
    // farther offset.  Returns its length (0: none) and sets *distance and
    // *gain.
    unsigned find_best(std::size_t pos, unsigned max_chain, unsigned nice, int weight, unsigned* distance,
                       int* gain) const {
        const std::size_t left = size_ - pos;
        if (left < min_match) return 0;
        const unsigned limit = left < max_match ? static_cast<unsigned>(left) : max_match;
        if (nice > limit) nice = limit;
        // Candidates come nearest first, so a later one can only win by
        // being longer than every one before it.
        unsigned longest = min_match - 1;
        int best_gain = INT32_MIN;
        const int32_t here = static_cast<int32_t>(pos);
        const int32_t oldest = here - static_cast<int32_t>(window_size);
        const uint8_t* current = data_ + pos;
        unsigned found = 0;
        int32_t candidate = head_[hash3(current, hash_bits)];
        while (candidate >= oldest && max_chain-- > 0) {
            const uint8_t* earlier = data_ + candidate;
            if (earlier[longest] == current[longest] && earlier[0] == current[0]) {
                const unsigned length = common_length(earlier, current, limit);
                if (length > longest) {
                    longest = length;
                    const unsigned d = static_cast<unsigned>(here - candidate);
                    const int g = static_cast<int>(length) * weight - static_cast<int>(std::bit_width(d));
                    if (g > best_gain) {
                        best_gain = g;
                        found = length;
                        *distance = d;
                    }
                    if (length >= nice) break;
                }
            }
            const int32_t next = prev_[static_cast<uint32_t>(candidate) & (ring - 1)];
            if (next >= candidate) break;
            candidate = next;
        }
        *gain = best_gain;
        return found;
    }

  private:
    const uint8_t* data_;
    std::size_t size_;
    unsigned hash_bits;
    unsigned ring;  // chain links kept
    std::vector<int32_t> head_;
    std::vector<int32_t> prev_;
};

struct Match {
    uint16_t length;
    uint16_t distance;
};

// A binary search tree of the window's positions per hash of four bytes,
// ordered by the bytes that follow them, newest at the root (the scheme of
// LZMA's bt4 match finder).  Inserting a position walks the path that its
// bytes take and meets, in order, candidates of ever longer common length.
// Matches of three bytes come from a table of the newest position per hash
// of three bytes: that position is the nearest match of length 3 or more,
// so the tree need hold only the candidates that share four.
//
// Positions are kept in 16 bits, as offsets from a base that moves on by
// 32,768 whenever the newest would not fit; each move takes 32,768 off
// every entry and turns the older ones into 0, which lies outside the
// window from then on.  Half the memory of full positions keeps the tables
// in the caches that the rest of the parse needs too.
class BinaryTree {
  public:
    BinaryTree() = default;
    BinaryTree(const uint8_t* data, std::size_t size) { reset(data, size); }
    // Starts an empty tree for other data, keeping the memory of the old.
    void reset(const uint8_t* data, std::size_t size) {
        data_ = data;
        size_ = size;
        // 0 stands for a position 32,768 before the data.
        base_ = -static_cast<std::ptrdiff_t>(base_step);
        hash_bits = hash_bits_for(size, 16);
        ring = ring_for(size);
        head_.assign(std::size_t(1) << hash_bits, 0);
        // A collision in the table of three bytes hides a match, one in
        // the tree's only costs a visit: the former is the larger.
        hash3_bits = hash_bits_for(size, 17);
        head3_.assign(std::size_t(1) << hash3_bits, 0);
        // A slot's children are written when its position goes in, before
        // any walk reads them.
        children_.resize(2 * std::size_t(ring));
    }

    // Inserts pos and writes the matches it has: strictly growing lengths
    // of 3 or more, each with the nearest distance the walk met for it.
    // Visits at most depth candidates.  Returns the number written (at most
    // max_match - 2).  Positions go in in increasing order.
    unsigned find(std::size_t pos, unsigned depth, Match* out) { return walk(pos, depth, out); }
    // Inserts pos only.
    void skip(std::size_t pos, unsigned depth) { walk(pos, depth, nullptr); }

  private:
    static constexpr uint32_t base_step = 0x8000;
    static_assert(window_size < base_step && 2 * window_size <= base_step);

    static uint32_t hash4(const uint8_t* p, unsigned bits) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return (v * 0x9E3779B1u) >> (32 - bits);
    }

    // Takes base_step off each entry, 0 where it is less: eight entries a
    // step.
    static void move_on(std::vector<uint16_t>& entries) {
        typedef uint16_t Lanes __attribute__((vector_size(16)));
        constexpr uint16_t step = base_step;
        std::size_t i = 0;
        for (; i + 8 <= entries.size(); i += 8) {
            Lanes e;
            std::memcpy(&e, entries.data() + i, sizeof e);
            e = (e - step) & reinterpret_cast<Lanes>(e >= step);
            std::memcpy(entries.data() + i, &e, sizeof e);
        }
        for (; i < entries.size(); ++i) entries[i] = entries[i] >= step ? static_cast<uint16_t>(entries[i] - step) : 0;
    }

    unsigned walk(std::size_t pos, unsigned depth, Match* out) {
        const std::size_t left = size_ - pos;
        if (left < min_match) return 0;
        while (static_cast<std::ptrdiff_t>(pos) - base_ > 0xFFFF) {
            base_ += base_step;
            move_on(head_);
            move_on(head3_);
            move_on(children_);
        }
        const unsigned limit = left < max_match ? static_cast<unsigned>(left) : max_match;
        const uint8_t* const current = data_ + pos;
        // The bytes at an offset, which stands for the position base + offset.
        const uint8_t* const data = data_;
        const std::ptrdiff_t base = base_;
        const auto at = [data, base](uint32_t offset) { return data + (base + static_cast<std::ptrdiff_t>(offset)); };
        uint16_t* const children = children_.data();
        const uint32_t slots = ring - 1;
        const uint32_t here = static_cast<uint32_t>(pos - base_);
        const uint32_t oldest = here - window_size;
        unsigned best = min_match - 1;
        unsigned count = 0;
        uint16_t& newest = head3_[hash3(current, hash3_bits)];
        const uint32_t nearest = newest;
        newest = static_cast<uint16_t>(here);
        if (left < 4) {
            if (nearest >= oldest) {
                const unsigned length = common_length(at(nearest), current, limit);
                if (length >= min_match && out) out[count++] = {static_cast<uint16_t>(length), static_cast<uint16_t>(here - nearest)};
            }
            return count;
        }
        const uint32_t h = hash4(current, hash_bits);
        uint32_t candidate = head_[h];
        head_[h] = static_cast<uint16_t>(here);
        // The nearest position that shares three bytes shares four as well
        // when it is the root: the walk meets it first.  Else it is checked
        // here, and the walk reports only longer matches.  Without
        // branches: whether it counts is as hard to foresee as a coin.
        {
            const bool valid = nearest >= oldest;
            const uint32_t probe = valid ? nearest : here - (pos != 0);  // any byte that is there
            const unsigned length = common_length(at(probe), current, limit);
            const bool counts = valid & (nearest != candidate) & (length >= min_match);
            if (out) {
                out[count] = {static_cast<uint16_t>(length), static_cast<uint16_t>(here - probe)};
                count += counts;
            }
            best = counts ? length : best;
        }
        // Where the next smaller and the next greater candidate go.  Slots
        // follow from offsets as from positions: the base is a multiple of
        // the ring.
        uint16_t* smaller = children + 2 * (here & slots);
        uint16_t* greater = smaller + 1;
        unsigned smaller_length = 0, greater_length = 0;
        for (;;) {
            if (candidate < oldest || depth-- == 0) {
                *smaller = *greater = 0;
                return count;
            }
            uint16_t* pair = children + 2 * (candidate & slots);
            const uint8_t* earlier = at(candidate);
            unsigned length = smaller_length < greater_length ? smaller_length : greater_length;
            if (earlier[length] == current[length]) {
                length += common_length(earlier + length, current + length, limit - length);
                if (length > best) {
                    best = length;
                    if (out) out[count++] = {static_cast<uint16_t>(length), static_cast<uint16_t>(here - candidate)};
                }
                if (length == limit) {
                    // Equal as far as can be told: the candidate's
                    // subtrees become ours, and it leaves the tree.
                    *smaller = pair[0];
                    *greater = pair[1];
                    return count;
                }
            }
            if (earlier[length] < current[length]) {
                *smaller = static_cast<uint16_t>(candidate);
                smaller = pair + 1;
                candidate = *smaller;
                smaller_length = length;
            } else {
                *greater = static_cast<uint16_t>(candidate);
                greater = pair;
                candidate = *greater;
                greater_length = length;
            }
        }
    }

    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::ptrdiff_t base_ = 0;  // the position that offset 0 stands for
    unsigned hash_bits = 0;
    unsigned hash3_bits = 0;
    unsigned ring = 0;
    std::vector<uint16_t> head_;      // per hash of four bytes: the root
    std::vector<uint16_t> head3_;     // per hash of three bytes: the newest position
    std::vector<uint16_t> children_;  // per ring slot: smaller child, greater child
};

}  // namespace lh5
