#include "encoder/parse.h"

#include <algorithm>

#include "encoder/match_finder.h"

namespace lh5 {

void parse_hashed(const uint8_t* data, std::size_t size, const ParseParams& p, std::vector<Item>& items,
                  std::size_t start_at) {
    HashChains chains(data, size);
    const bool hashable = size >= min_match;
    const std::size_t last_hashed = hashable ? size - min_match : 0;  // the last position with three bytes
    auto search = [&](std::size_t at, unsigned chain, unsigned* distance, int* gain) -> unsigned {
        if (!hashable || at > last_hashed) return 0;
        const unsigned length = chains.find_best(at, chain, p.nice, p.weight, distance, gain);
        return length >= min_match && *gain >= p.min_gain ? length : 0;
    };
    std::size_t hashed = 0;  // positions below this are in the chains
    auto insert_to = [&](std::size_t end) {
        if (!hashable) return;
        if (end > last_hashed + 1) end = last_hashed + 1;
        for (; hashed < end; ++hashed) chains.insert(hashed);
    };

    std::size_t i = start_at;  // the first byte no item covers yet
    while (i < size) {
        insert_to(i);
        unsigned distance = 0;
        int gain = 0;
        unsigned length = search(i, p.max_chain, &distance, &gain);
        if (length == 0) {
            items.push_back({data[i], 0});
            ++i;
            continue;
        }
        // A better match one or two bytes on sends the bytes before it as
        // literals; from there, look on again.
        std::size_t start = i;
        const int defer_cost[2] = {p.defer_cost, p.defer_cost2};
        const unsigned steps = std::min(p.depth, 2u);
        bool moved = true;
        while (moved && length < p.max_lazy) {
            const unsigned chain = length >= p.good ? p.max_chain / 4 + 1 : p.max_chain;
            moved = false;
            for (unsigned step = 1; step <= steps && start + step < size; ++step) {
                unsigned d = 0;
                int g = 0;
                insert_to(start + step);
                const unsigned l = search(start + step, chain, &d, &g);
                if (l != 0 && g > gain + defer_cost[step - 1]) {
                    start += step;
                    length = l;
                    distance = d;
                    gain = g;
                    moved = true;
                    break;
                }
            }
        }
        for (; i < start; ++i) items.push_back({data[i], 0});
        items.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
        i = start + length;
        // Long matches skip hashing their inside: it costs more than the
        // matches it would find there are worth.
        if (length > p.max_insert) hashed = std::max(hashed, i);
    }
}

}  // namespace lh5
