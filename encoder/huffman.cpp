#include "encoder/huffman.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

#include "encoder/format.h"
#include "encoder/thread_scratch.h"

namespace lh5 {

namespace {

// A used symbol: frequency in the high bits, symbol in the low 16, so
// that sorting the keys orders by frequency and then by symbol.
using Leaf = uint64_t;
inline uint32_t leaf_frequency(Leaf leaf) { return static_cast<uint32_t>(leaf >> 16); }
inline unsigned leaf_symbol(Leaf leaf) { return static_cast<unsigned>(leaf & 0xFFFF); }

constexpr unsigned most_symbols = 512;
// No code of the format is longer than this.
constexpr unsigned max_code_lengths = longest_code;

// Huffman depths of the sorted leaves (m >= 2); returns the largest
// depth.  The two-queue construction done in place (Moffat and
// Katajainen): one array holds the leaves' weights not yet taken, the
// internal nodes' weights and then their parents, then their depths.
// Internal weights come out non-decreasing, and a leaf wins ties, which
// keeps trees shallow and the order fixed.  Leaves taken earlier are never
// shallower, so the depths are handed out from the last leaf backwards.
unsigned huffman_depths(const Leaf* leaves, unsigned m, uint8_t* depth_of_leaf) {
    if (m < 2) return 0;
    uint64_t a[most_symbols];
    for (unsigned i = 0; i < m; ++i) a[i] = leaf_frequency(leaves[i]);
    // Left to right: a[next] becomes internal node next's weight, and the
    // nodes it takes get their parent's index.
    a[0] += a[1];
    unsigned root = 0, leaf = 2;
    for (unsigned next = 1; next < m - 1; ++next) {
        if (leaf >= m || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = next;
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= m || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = next;
        } else {
            a[next] += a[leaf++];
        }
    }
    // Right to left: internal depths from the parents.
    a[m - 2] = 0;
    for (unsigned next = m - 2; next-- > 0;) a[next] = a[a[next]] + 1;
    // The leaves' depths: at each depth, the slots the internal nodes
    // there do not take hold leaves.
    unsigned available = 1, used = 0, depth = 0;
    int inner = static_cast<int>(m) - 2, next = static_cast<int>(m) - 1;
    while (available > 0) {
        while (inner >= 0 && a[inner] == depth) {
            ++used;
            --inner;
        }
        while (available > used) {
            depth_of_leaf[next--] = static_cast<uint8_t>(depth < 255 ? depth : 255);
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
    return depth_of_leaf[0];
}

// Package-merge: the optimal lengths of at most max_length bits.  Every
// list is sorted by weight; a package stands for the two items of the
// list below it that it joins.  The 2m - 2 first items of the top list
// are the chosen ones, and a leaf's length is how often it is chosen,
// inside packages included.
struct PackageNode {
    uint64_t weight;
    int32_t item;  // >= 0: a leaf (index into leaves); else -1 - the package's first child
};
constexpr unsigned list_room = 2 * most_symbols;
// The lists of every level, each list_room long, kept by the thread.
struct PackageLists {
    std::vector<PackageNode> nodes = std::vector<PackageNode>(std::size_t(max_code_lengths) * list_room);
};

void package_merge(const Leaf* leaves, unsigned m, unsigned max_length, uint8_t* depth_of_leaf) {
    using Node = PackageNode;
    std::vector<Node>& nodes = thread_scratch<PackageLists>().nodes;
    unsigned sizes[max_code_lengths] = {};
    Node* lists = nodes.data();
    for (unsigned i = 0; i < m; ++i) lists[i] = {leaf_frequency(leaves[i]), static_cast<int32_t>(i)};
    sizes[0] = m;
    for (unsigned level = 1; level < max_length; ++level) {
        const Node* below = lists + std::size_t(level - 1) * list_room;
        Node* list = lists + std::size_t(level) * list_room;
        const unsigned pairs = sizes[level - 1] / 2;
        unsigned leaf = 0, pair = 0, size = 0;
        while (leaf < m || pair < pairs) {
            const uint64_t package_weight =
                pair < pairs ? below[2 * pair].weight + below[2 * pair + 1].weight : UINT64_MAX;
            if (leaf < m && leaf_frequency(leaves[leaf]) <= package_weight) {
                list[size++] = {leaf_frequency(leaves[leaf]), static_cast<int32_t>(leaf)};
                ++leaf;
            } else {
                list[size++] = {package_weight, -1 - static_cast<int32_t>(2 * pair)};
                ++pair;
            }
        }
        sizes[level] = size;
    }
    for (unsigned i = 0; i < m; ++i) depth_of_leaf[i] = 0;
    // Walk down level by level: at each, the chosen items are a prefix of
    // the list (packages take their children in order), so counting how
    // many are chosen per level suffices.
    unsigned chosen = 2 * m - 2;
    for (unsigned level = max_length; level-- > 0;) {
        const Node* list = lists + std::size_t(level) * list_room;
        unsigned packages = 0;
        for (unsigned k = 0; k < chosen; ++k) {
            if (list[k].item >= 0)
                ++depth_of_leaf[list[k].item];
            else
                ++packages;
        }
        chosen = 2 * packages;
    }
}

void insertion_sort(Leaf* leaves, unsigned m) {
    for (unsigned i = 1; i < m; ++i) {
        const Leaf v = leaves[i];
        unsigned j = i;
        for (; j > 0 && leaves[j - 1] > v; --j) leaves[j] = leaves[j - 1];
        leaves[j] = v;
    }
}

// Sorts the leaves by frequency, then symbol (their keys are distinct).
// Few leaves go by insertion.  Of many, most have small frequencies: those
// go by one counting pass over their frequencies, the rest, a few, by
// comparison after them.  The leaves arrive in symbol order and counting
// is stable, so ties stay in symbol order.
void sort_leaves(Leaf* leaves, unsigned m) {
    if (m <= 32) {
        insertion_sort(leaves, m);
        return;
    }
    constexpr unsigned small = 128;  // frequencies below this are counted
    unsigned start[small + 1] = {};
    Leaf large[most_symbols];
    unsigned larges = 0;
    for (unsigned i = 0; i < m; ++i) {
        const uint32_t f = leaf_frequency(leaves[i]);
        ++start[std::min(f, small)];
        large[larges] = leaves[i];
        larges += f >= small;
    }
    unsigned total = 0;
    for (unsigned b = 0; b <= small; ++b) {
        const unsigned here = start[b];
        start[b] = total;
        total += here;
    }
    total = start[small];
    // The large ones land past the counted ones, and are dropped there.
    Leaf counted[most_symbols];
    for (unsigned i = 0; i < m; ++i) counted[start[std::min(leaf_frequency(leaves[i]), small)]++] = leaves[i];
    std::copy(counted, counted + total, leaves);
    if (larges <= 32)
        insertion_sort(large, larges);
    else
        std::sort(large, large + larges);
    std::copy(large, large + larges, leaves + total);
}

// The used symbols as leaves, in symbol order; returns their number.
// leaves needs room for one more than that.  Without a branch per symbol:
// most of a small block's symbols are unused, and a branch on each one
// mispredicts often.
unsigned gather_leaves(const uint32_t* frequencies, unsigned count, Leaf* leaves) {
    unsigned m = 0;
    for (unsigned s = 0; s < count; ++s) {
        leaves[m] = Leaf(frequencies[s]) << 16 | s;
        m += frequencies[s] != 0;
    }
    return m;
}

// The optimal depths of at most max_length of the sorted leaves (m >= 2).
void limited_depths(const Leaf* leaves, unsigned m, unsigned max_length, uint8_t* depth_of_leaf) {
    if (huffman_depths(leaves, m, depth_of_leaf) > max_length) package_merge(leaves, m, max_length, depth_of_leaf);
}

// Sets the lengths of the leaves' symbols (m leaves in symbol order).
void lengths_of_leaves(Leaf* leaves, unsigned m, unsigned max_length, uint8_t* lengths) {
    if (m == 0) return;
    if (m == 1) {
        lengths[leaf_symbol(leaves[0])] = 1;
        return;
    }
    sort_leaves(leaves, m);
    uint8_t depth[most_symbols];
    limited_depths(leaves, m, max_length, depth);
    for (unsigned i = 0; i < m; ++i) lengths[leaf_symbol(leaves[i])] = depth[i];
}

// The open slots a row of header_aware_lengths' search has reached.
struct Span {
    unsigned low, high;  // low > high: none
};

// The tables of header_aware_lengths' search, kept by the thread.
struct LengthSearch {
    std::vector<uint32_t> current, next;
    std::vector<uint8_t> via;
    double rest_frequency[most_symbols + 1];
    double rest_entropy[most_symbols + 1];
    double log2_of[most_symbols + 1];
    Span reached[most_symbols + 1], reached_next[most_symbols + 1];
    LengthSearch() {
        log2_of[0] = 0;
        for (unsigned a = 1; a <= most_symbols; ++a) log2_of[a] = std::log2(double(a));
    }
};

}  // namespace

void limited_code_lengths(const uint32_t* frequencies, unsigned count, unsigned max_length, uint8_t* lengths) {
    assert(count <= most_symbols);
    Leaf leaves[most_symbols + 1];
    const unsigned m = gather_leaves(frequencies, count, leaves);
    std::memset(lengths, 0, count);
    lengths_of_leaves(leaves, m, max_length, lengths);
}

void order_symbols(const uint32_t* frequencies, unsigned count, SymbolOrder& order) {
    assert(count <= most_symbols);
    order.count = count;
    order.used = gather_leaves(frequencies, count, order.keys);
    if (order.used >= 2) sort_leaves(order.keys, order.used);
}

void limited_code_lengths(const SymbolOrder& order, uint32_t added, unsigned max_length, uint8_t* lengths) {
    std::memset(lengths, 0, order.count);
    const unsigned m = order.used;
    if (m == 0) return;
    if (m == 1) {
        lengths[leaf_symbol(order.keys[0])] = 1;
        return;
    }
    Leaf raised[most_symbols];
    const Leaf* leaves = order.keys;
    if (added != 0) {
        for (unsigned i = 0; i < m; ++i) raised[i] = order.keys[i] + (Leaf(added) << 16);
        leaves = raised;
    }
    uint8_t depth[most_symbols];
    limited_depths(leaves, m, max_length, depth);
    for (unsigned i = 0; i < m; ++i) lengths[leaf_symbol(leaves[i])] = depth[i];
}

void limited_code_lengths_of(const uint32_t* frequencies, const uint16_t* used, unsigned m, unsigned max_length,
                             uint8_t* lengths) {
    assert(m <= most_symbols);
    Leaf leaves[most_symbols];
    for (unsigned i = 0; i < m; ++i) leaves[i] = Leaf(frequencies[used[i]]) << 16 | used[i];
    lengths_of_leaves(leaves, m, max_length, lengths);
}

void canonical_codes(const uint8_t* lengths, unsigned count, uint16_t* codes) {
    unsigned per_length[18] = {};
    for (unsigned s = 0; s < count; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    uint32_t next[18] = {};
    uint32_t code = 0;
    for (unsigned length = 1; length <= 16; ++length) {
        code = (code + per_length[length - 1]) << 1;
        next[length] = code;
    }
    for (unsigned s = 0; s < count; ++s) codes[s] = lengths[s] ? static_cast<uint16_t>(next[lengths[s]]++) : 0;
}

void header_aware_lengths(const uint32_t* frequencies, unsigned count, unsigned max_length, const uint32_t* header_bits,
                          uint8_t* lengths, const uint8_t* known) {
    assert(count <= most_symbols);
    // Used symbols by falling frequency, ties by symbol.
    Leaf leaves[most_symbols + 1];
    const unsigned m = gather_leaves(frequencies, count, leaves);
    std::memset(lengths, 0, count);
    assert(m >= 2 && (1u << max_length) >= m);
    sort_leaves(leaves, m);
    // A bound to prune with: the limited Huffman lengths are a complete
    // code, so no optimum costs more than they do at these prices.  The
    // leaves are still in rising order here.
    uint8_t depth[most_symbols];
    limited_depths(leaves, m, max_length, depth);
    uint64_t bound = 0;
    for (unsigned i = 0; i < m; ++i) bound += uint64_t(leaf_frequency(leaves[i])) * depth[i] + header_bits[depth[i]];
    if (known) {
        // Only a complete code within the limit bounds the search.
        uint64_t known_cost = 0, kraft = 0;
        bool fits = true;
        for (unsigned i = 0; i < m; ++i) {
            const unsigned l = known[leaf_symbol(leaves[i])];
            fits = fits && l >= 1 && l <= max_length;
            if (!fits) break;
            known_cost += uint64_t(leaf_frequency(leaves[i])) * l + header_bits[l];
            kraft += uint64_t(1) << (16 - l);
        }
        if (fits && kraft == uint64_t(1) << 16) bound = std::min(bound, known_cost);
    }
    std::reverse(leaves, leaves + m);
    // Ties must keep rising symbol order after the reversal.
    for (unsigned i = 0; i < m;) {
        unsigned j = i;
        while (j < m && leaf_frequency(leaves[j]) == leaf_frequency(leaves[i])) ++j;
        std::reverse(leaves + i, leaves + j);
        i = j;
    }

    // What the symbols i..m-1 cost at least, placed below a slots open
    // at a level: their code lengths satisfy Kraft's inequality within
    // a * 2^-level, so their bits are at least their entropy, F log2 F -
    // sum f log2 f, plus F (level - log2 a), where F is their frequency
    // sum; and each length costs at least the cheapest price of the
    // lengths from that level on.  A state whose cost and this bound pass the bound
    // above lies on no optimal path (nor on any path that ties with
    // one), so it is not followed; the margin keeps rounding from pruning
    // a state that could tie.
    LengthSearch& search = thread_scratch<LengthSearch>();
    double* rest_frequency = search.rest_frequency;
    double* rest_entropy = search.rest_entropy;
    {
        double f_sum = 0, f_log_f = 0;
        rest_frequency[m] = 0;
        rest_entropy[m] = 0;
        for (unsigned i = m; i-- > 0;) {
            const double f = leaf_frequency(leaves[i]);
            f_sum += f;
            f_log_f += f * std::log2(f);
            rest_frequency[i] = f_sum;
            rest_entropy[i] = f_sum * std::log2(f_sum) - f_log_f;
        }
    }
    const double* log2_of = search.log2_of;  // log2 a, a = 0..most_symbols
    const double limit = double(bound) + 0.5 + 1e-9 * double(bound);

    // cost[i][a] at the current level: least bits with i symbols placed
    // and a slots open at this level (a <= m - i, or the slots could not
    // all be filled).  via[level][i][a] says whether the state was reached
    // by placing symbol i - 1 (1) or by opening the level above's slots.
    // Each row keeps the range of a it has reached; cells outside it are
    // none, and a level's reached cells are made none again once it is
    // done, so both tables are all none between calls.
    const unsigned width = m + 1;
    constexpr uint32_t none = UINT32_MAX;
    std::vector<uint32_t>& current = search.current;
    std::vector<uint32_t>& next = search.next;
    std::vector<uint8_t>& via = search.via;
    if (current.size() < std::size_t(width) * width) {
        current.resize(std::size_t(width) * width, none);
        next.resize(std::size_t(width) * width, none);
    }
    via.resize(std::size_t(max_length + 1) * width * width);
    Span* reached = search.reached;
    Span* reached_next = search.reached_next;
    for (unsigned i = 0; i <= m; ++i) reached[i] = reached_next[i] = {UINT32_MAX, 0};
    auto cell = [&](unsigned i, unsigned a) { return std::size_t(i) * width + a; };
    auto via_at = [&](unsigned level, unsigned i, unsigned a) {
        return std::size_t(level) * width * width + cell(i, a);
    };
    auto widen = [](Span& span, unsigned a) {
        span.low = std::min(span.low, a);
        span.high = std::max(span.high, a);
    };
    current[cell(0, 2)] = 0;
    reached[0] = {2, 2};
    via[via_at(1, 0, 2)] = 0;
    uint32_t best = none;
    unsigned best_level = 0;
    for (unsigned level = 1; level <= max_length; ++level) {
        uint32_t cheapest_price = UINT32_MAX;
        for (unsigned l = level; l <= max_length; ++l) cheapest_price = std::min(cheapest_price, header_bits[l]);
        for (unsigned i = 0; i <= m; ++i) {
            uint32_t* row = &current[cell(i, 0)];
            const uint32_t price = i < m ? leaf_frequency(leaves[i]) * level + header_bits[level] : 0;
            // The state's cost may be at most this, less F log2 a.
            const double allowed = limit - rest_entropy[i] - rest_frequency[i] * level - double(m - i) * cheapest_price;
            const double per_log = rest_frequency[i];
            const unsigned high = reached[i].high;
            for (unsigned a = std::max(reached[i].low, 1u); a <= high; ++a) {
                const uint32_t c = row[a];
                if (c == none) continue;
                if (double(c) > allowed + per_log * log2_of[a]) continue;
                if (i < m) {
                    const std::size_t to = cell(i + 1, a - 1);
                    if (c + price < current[to]) {
                        current[to] = c + price;
                        widen(reached[i + 1], a - 1);
                        via[via_at(level, i + 1, a - 1)] = 1;
                    }
                }
                if (level < max_length && 2 * a + i <= m) {
                    const std::size_t to = cell(i, 2 * a);
                    if (c < next[to]) {
                        next[to] = c;
                        widen(reached_next[i], 2 * a);
                        via[via_at(level + 1, i, 2 * a)] = 0;
                    }
                }
            }
        }
        if (current[cell(m, 0)] < best) {
            best = current[cell(m, 0)];
            best_level = level;
        }
        for (unsigned i = 0; i <= m; ++i) {
            if (reached[i].low <= reached[i].high)
                std::fill(&current[cell(i, reached[i].low)], &current[cell(i, reached[i].high)] + 1, none);
            reached[i] = {UINT32_MAX, 0};
        }
        current.swap(next);
        std::swap(reached, reached_next);
    }
    assert(best_level != 0);
    unsigned level = best_level, i = m, a = 0;
    while (i > 0) {
        if (via[via_at(level, i, a)]) {
            --i;
            lengths[leaf_symbol(leaves[i])] = static_cast<uint8_t>(level);
            ++a;
        } else {
            a /= 2;
            --level;
        }
    }
}

}  // namespace lh5
