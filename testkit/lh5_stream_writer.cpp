/*
 * Writes -lh5- bit streams, either packed from data or built piece by piece for a test.
 * encode_greedy turns bytes into literal and match items; write_lh5_items cuts those into blocks,
 * counts each block's symbols, derives code lengths with huffman_lengths, and writes a header
 * followed by the coded items. Everything goes through one BitWriter, highest bit first, with no
 * padding between blocks. A block's header has to come before its items, since it carries the
 * codes they are read with. stream_reaching_before_start skips the matcher and lists its items by
 * hand, so that matches can point before the first byte.
 */
#include "testkit/lh5_stream_writer.h"

#include <algorithm>
#include <queue>
#include <stdexcept>
#include <string>

namespace testkit {

// The low count bits go out from the highest down, so put(5, 3) into an empty writer leaves 0xA0.
// A count of 0 writes nothing, which callers use for symbols without extra bits.
void BitWriter::put(uint32_t value, unsigned count) {
    if (count > 32) throw std::logic_error("BitWriter::put: more than 32 bits");
    for (unsigned i = count; i-- > 0;) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
        ++bits_;
    }
}

std::vector<uint8_t> BitWriter::bytes() const { return bytes_; }

// Codes of one length count upwards in symbol order, and each longer length starts at twice the
// end of the one before: lengths 1, 2, 2 give 0, 10, 11. Lengths may not pass 32, the end of the
// tables.
std::vector<uint16_t> stream_canonical_codes(const std::vector<uint8_t>& lengths) {
    unsigned per_length[33] = {};
    for (uint8_t length : lengths)
        if (length > 0) ++per_length[length];
    uint32_t next[34] = {};
    uint32_t code = 0;
    for (unsigned length = 1; length <= 32; ++length) {
        code = (code + per_length[length - 1]) << 1;
        next[length] = code;
    }
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] > 0) codes[s] = static_cast<uint16_t>(next[lengths[s]]++);
    return codes;
}

Code Code::from_lengths(std::vector<uint8_t> lengths) {
    Code code;
    code.codes = stream_canonical_codes(lengths);
    code.lengths = std::move(lengths);
    return code;
}

Code Code::single_symbol(int symbol) {
    Code code;
    code.single = symbol;
    return code;
}

bool Code::has(unsigned symbol) const {
    if (single >= 0) return symbol == static_cast<unsigned>(single);
    return symbol < lengths.size() && lengths[symbol] != 0;
}

void Code::put(BitWriter& out, unsigned symbol) const {
    if (!has(symbol)) throw std::logic_error("Code::put: symbol " + std::to_string(symbol) + " has no code");
    // The block header already names the symbol, so its occurrences take no bits.
    if (single >= 0) return;
    out.put(codes[symbol], lengths[symbol]);
}

std::vector<uint8_t> huffman_lengths(const std::vector<uint32_t>& frequencies, unsigned max_length) {
    std::vector<uint8_t> lengths(frequencies.size(), 0);
    std::vector<uint32_t> weights = frequencies;
    std::size_t used = std::count_if(weights.begin(), weights.end(), [](uint32_t f) { return f != 0; });
    if (used == 0) return lengths;
    // A tree of one leaf would give depth 0, which reads as unused, so a lone symbol gets length
    // 1.
    if (used == 1) {
        for (std::size_t s = 0; s < weights.size(); ++s)
            if (weights[s] != 0) lengths[s] = 1;
        return lengths;
    }
    for (;;) {
        // Plain Huffman over the used symbols; nodes past the symbols are
        // the merged ones.
        struct Node {
            uint64_t weight;
            int parent;
        };
        std::vector<Node> nodes;
        using Entry = std::pair<uint64_t, int>;
        // The pairs order by weight and then by node number, so ties are merged in a fixed order
        // and the lengths are reproducible.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
        std::vector<int> node_of(weights.size(), -1);
        for (std::size_t s = 0; s < weights.size(); ++s) {
            if (weights[s] == 0) continue;
            node_of[s] = static_cast<int>(nodes.size());
            nodes.push_back({weights[s], -1});
            queue.push({weights[s], node_of[s]});
        }
        while (queue.size() > 1) {
            auto [wa, a] = queue.top();
            queue.pop();
            auto [wb, b] = queue.top();
            queue.pop();
            int merged = static_cast<int>(nodes.size());
            nodes.push_back({wa + wb, -1});
            nodes[a].parent = merged;
            nodes[b].parent = merged;
            queue.push({wa + wb, merged});
        }
        unsigned longest = 0;
        for (std::size_t s = 0; s < weights.size(); ++s) {
            if (node_of[s] < 0) continue;
            unsigned depth = 0;
            for (int n = node_of[s]; nodes[n].parent >= 0; n = nodes[n].parent) ++depth;
            lengths[s] = static_cast<uint8_t>(depth);
            longest = std::max(longest, depth);
        }
        // Halving draws the weights together, 100 and 3 becoming 51 and 1, until all are 1 and the
        // tree is as flat as it can be. max_length must leave room for that tree: 19 symbols need
        // 5 bits.
        if (longest <= max_length) return lengths;
        // Too deep: flatten the weights and try again.
        for (uint32_t& w : weights)
            if (w != 0) w = (w >> 1) | 1u;
    }
}

void put_small_length(BitWriter& out, unsigned length) {
    if (length < 7) {
        out.put(length, 3);
        return;
    }
    // The decoder looks at no more than 13 bits after the three.
    if (length > 20) throw std::logic_error("small-length form holds at most 20");
    out.put(7, 3);
    // Each one bit adds 1 to the 7 and the zero ends the count: 9 is written as 111 11 0.
    for (unsigned i = 7; i < length; ++i) out.put_bit(true);
    out.put_bit(false);
}

void write_code_length_code(BitWriter& out, const Code& code, int zero_run) {
    // A count of 0 announces that a single symbol follows instead of lengths.
    if (code.single >= 0) {
        out.put(0, 5);
        out.put(static_cast<uint32_t>(code.single), 5);
        return;
    }
    const std::size_t n = code.lengths.size();
    if (n == 0 || n > 31) throw std::logic_error("code-length code count out of 1..31");
    out.put(static_cast<uint32_t>(n), 5);
    std::size_t i = 0;
    while (i < n) {
        put_small_length(out, code.lengths[i]);
        ++i;
        // After the third length, two bits say how many zero lengths are skipped: 2, 3, 3, 0, 0, 1
        // sends a run of 2 and goes on with the last. With fewer than three lengths there is no
        // such field.
        if (i == 3) {
            unsigned run = 0;
            if (zero_run >= 0) {
                run = static_cast<unsigned>(zero_run);
            } else {
                while (run < 3 && i + run < n && code.lengths[i + run] == 0) ++run;
            }
            out.put(run, 2);
            i += run;
        }
    }
}

namespace {

// The code-length symbols that stand for the lengths, greedily: long zero
// runs first, then short runs, single zeros only where a run cannot go.
// has(symbol) says which code-length symbols are available.
template <typename Has, typename Emit>
void plan_literal_entries(const std::vector<uint8_t>& lengths, Has has, Emit emit) {
    std::size_t i = 0;
    while (i < lengths.size()) {
        if (lengths[i] != 0) {
            if (lengths[i] > 16) throw std::logic_error("literal/length code longer than 16 bits");
            // Symbols 0 to 2 stand for zeros, so lengths 1..16 become 3..18.
            emit(lengths[i] + 2u, 0u, 0u);
            ++i;
            continue;
        }
        std::size_t run = 0;
        while (i + run < lengths.size() && lengths[i + run] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run >= 20 && has(2)) {
                // Nine extra bits hold 0..511, which covers runs of 20..531.
                std::size_t take = std::min<std::size_t>(run, 531);
                emit(2u, static_cast<unsigned>(take - 20), 9u);
                run -= take;
            } else if (run >= 3 && has(1)) {
                std::size_t take = std::min<std::size_t>(run, 18);
                // Without symbol 0 a rest of one or two zeros could not be written: a run of 19 is
                // taken as 16 and then 3, not as 18 and 1.
                if (!has(0) && run - take > 0 && run - take < 3 && take >= 6) take = run - 3;
                emit(1u, static_cast<unsigned>(take - 3), 4u);
                run -= take;
            } else if (has(0)) {
                emit(0u, 0u, 0u);
                run -= 1;
            } else {
                throw std::logic_error("zero run the code-length code cannot express");
            }
        }
    }
}

}  // namespace

// A dry run of plan_literal_entries counts the symbols it would use. The writing pass finds all of
// these available in the resulting code, so it makes the same choices again.
Code code_length_code_for(const std::vector<uint8_t>& literal_lengths) {
    std::vector<uint32_t> frequencies(19, 0);
    plan_literal_entries(
        literal_lengths, [](unsigned) { return true; },
        [&](unsigned symbol, unsigned, unsigned) { ++frequencies[symbol]; });
    std::vector<uint8_t> lengths = huffman_lengths(frequencies, 7);
    while (!lengths.empty() && lengths.back() == 0) lengths.pop_back();
    if (lengths.empty()) return Code::single_symbol(0);
    return Code::from_lengths(lengths);
}

void write_literal_code(BitWriter& out, const Code& literal, const Code& code_length) {
    if (literal.single >= 0) {
        out.put(0, 9);
        out.put(static_cast<uint32_t>(literal.single), 9);
        return;
    }
    const std::size_t n = literal.lengths.size();
    if (n == 0 || n > 511) throw std::logic_error("literal/length code count out of 1..511");
    out.put(static_cast<uint32_t>(n), 9);
    plan_literal_entries(
        literal.lengths, [&](unsigned symbol) { return code_length.has(symbol); },
        [&](unsigned symbol, unsigned extra, unsigned extra_bits) {
            code_length.put(out, symbol);
            out.put(extra, extra_bits);
        });
}

void write_offset_code(BitWriter& out, const Code& offset) {
    if (offset.single >= 0) {
        out.put(0, 4);
        out.put(static_cast<uint32_t>(offset.single), 4);
        return;
    }
    const std::size_t n = offset.lengths.size();
    if (n == 0 || n > 15) throw std::logic_error("offset code count out of 1..15");
    out.put(static_cast<uint32_t>(n), 4);
    for (uint8_t length : offset.lengths) put_small_length(out, length);
}

void write_block_header(BitWriter& out, BlockHeader& header) {
    out.put(header.symbol_count, 16);
    // Only a code_length left blank is filled in, and the result stays in the caller's header; one
    // set beforehand is written unchanged. A single literal symbol has no lengths to code, so
    // symbol 0 merely fills the place.
    if (header.code_length.lengths.empty() && header.code_length.single < 0)
        header.code_length =
            header.literal.single >= 0 ? Code::single_symbol(0) : code_length_code_for(header.literal.lengths);
    write_code_length_code(out, header.code_length, header.zero_run);
    write_literal_code(out, header.literal, header.code_length);
    write_offset_code(out, header.offset);
}

void put_literal(BitWriter& out, const BlockHeader& header, uint8_t byte) { header.literal.put(out, byte); }

// Counts the bits of distance - 1: distance 1 gives 0, 2 gives 1, 3 and 4 give 2, 8192 gives 13.
// The distance must be at least 1, or the subtraction wraps.
unsigned stream_offset_symbol(unsigned distance) {
    unsigned offset = distance - 1;
    unsigned s = 0;
    while ((offset >> s) != 0) ++s;
    return s;
}

void put_match(BitWriter& out, const BlockHeader& header, unsigned length, unsigned distance) {
    if (length < 3 || length > 256) throw std::logic_error("match length out of 3..256");
    if (distance < 1 || distance > 8192) throw std::logic_error("match distance out of 1..8192");
    // Literals take symbols 0..255, so lengths 3..256 follow as 256..509.
    header.literal.put(out, length + 253);
    unsigned s = stream_offset_symbol(distance);
    header.offset.put(out, s);
    // The symbol implies the highest bit of distance - 1, so only the bits below it follow:
    // distance 300 gives 299, symbol 9 and then 43 in eight bits. Symbols 0 and 1 need nothing
    // more.
    if (s > 1) out.put((distance - 1) - (1u << (s - 1)), s - 1);
}

std::vector<uint8_t> encode_greedy(const std::vector<uint8_t>& data, const EncodeOptions& options) {
    std::vector<Lh5Item> items;
    items.reserve(data.size());

    // Greedy matching over hash chains of 3-byte prefixes.
    constexpr std::size_t window = 8192;
    constexpr unsigned hash_size = 1u << 15;
    // head holds the latest position for each hash and previous links it to the one before; -1
    // ends a chain.
    std::vector<int64_t> head(hash_size, -1);
    std::vector<int64_t> previous(data.size(), -1);
    auto hash_at = [&](std::size_t p) {
        return ((data[p] << 10) ^ (data[p + 1] << 5) ^ data[p + 2]) & (hash_size - 1);
    };
    auto insert = [&](std::size_t p) {
        // The hash reads three bytes, so the last two positions are never entered.
        if (p + 2 >= data.size()) return;
        unsigned h = hash_at(p);
        previous[p] = head[h];
        head[h] = static_cast<int64_t>(p);
    };
    std::size_t p = 0;
    while (p < data.size()) {
        std::size_t best_length = 0, best_distance = 0;
        if (options.find_matches && p + 2 < data.size()) {
            std::size_t limit = std::min<std::size_t>(256, data.size() - p);
            int chain = 0;
            // Positions only get older along a chain, so the first one beyond the window ends the
            // search. Hash collisions do no harm because the bytes themselves are compared; the
            // limit of 128 steps bounds the time on repetitive data.
            for (int64_t q = head[hash_at(p)]; q >= 0 && p - q <= window && chain < 128; q = previous[q], ++chain) {
                std::size_t length = 0;
                while (length < limit && data[q + length] == data[p + length]) ++length;
                // Only a longer match replaces the best, so equal lengths keep the nearest
                // distance. A match may run on into its own output: six equal bytes become one
                // literal and a match of 5 at distance 1.
                if (length > best_length) {
                    best_length = length;
                    best_distance = p - q;
                    if (length == limit) break;
                }
            }
        }
        if (best_length >= 3) {
            items.push_back({static_cast<uint16_t>(best_length + 253), static_cast<uint16_t>(best_distance)});
            for (std::size_t k = 0; k < best_length; ++k) insert(p + k);
            p += best_length;
        } else {
            items.push_back({data[p], 0});
            insert(p);
            ++p;
        }
    }
    return write_lh5_items(items, options);
}

std::vector<uint8_t> write_lh5_items(const std::vector<Lh5Item>& items, const EncodeOptions& options) {
    BitWriter out;
    const std::size_t per_block = std::clamp<std::size_t>(options.block_symbols, 1, 65536);
    for (std::size_t start = 0; start < items.size(); start += per_block) {
        std::size_t end = std::min(items.size(), start + per_block);
        std::vector<uint32_t> literal_frequencies(510, 0), offset_frequencies(14, 0);
        for (std::size_t k = start; k < end; ++k) {
            ++literal_frequencies[items[k].symbol];
            if (items[k].symbol >= 256) ++offset_frequencies[stream_offset_symbol(items[k].distance)];
        }
        BlockHeader header;
        // A full block of 65,536 items is stored as 0 in the 16-bit count.
        header.symbol_count = static_cast<uint16_t>(end - start);
        std::vector<uint8_t> literal_lengths = huffman_lengths(literal_frequencies, options.max_code_length);
        while (literal_lengths.back() == 0) literal_lengths.pop_back();
        header.literal = Code::from_lengths(literal_lengths);
        std::vector<uint8_t> offset_lengths = huffman_lengths(offset_frequencies, 16);
        while (!offset_lengths.empty() && offset_lengths.back() == 0) offset_lengths.pop_back();
        // A block without matches still needs an offset code in its header; the single symbol 0
        // fills the place and is never used.
        header.offset = offset_lengths.empty() ? Code::single_symbol(0) : Code::from_lengths(offset_lengths);
        write_block_header(out, header);
        for (std::size_t k = start; k < end; ++k) {
            if (items[k].symbol < 256)
                put_literal(out, header, static_cast<uint8_t>(items[k].symbol));
            else
                put_match(out, header, items[k].symbol - 253u, items[k].distance);
        }
    }
    return out.bytes();
}

ReachingStream stream_reaching_before_start() {
    std::vector<Lh5Item> items;
    const auto literals = [&](const char* text) {
        for (; *text != 0; ++text) items.push_back({static_cast<uint8_t>(*text), 0});
    };
    const auto match = [&](unsigned length, unsigned distance) {
        items.push_back({static_cast<uint16_t>(length + 253), static_cast<uint16_t>(distance)});
    };
    match(5, 3);  // the stream's first item: blanks only, the last ones copied from the match itself
    literals("Hi!");
    match(10, 12);  // four blanks, then the first bytes of the stream
    literals("window");
    match(256, 8192);  // the farthest distance: blanks only
    match(40, 300);    // blanks, then the stream from its start
    // Text up to near the end of the first chunk, then a match at the
    // farthest distance across the chunk's end: blanks up to the stream's
    // first byte, then what the stream holds.
    uint32_t produced = 5 + 3 + 10 + 6 + 256 + 40;
    // Starts at 320 and adds 36 a round, the match repeating the six characters five times, so it
    // stops at 8,132. The match after the loop then yields 60 blanks and the stream's first 140
    // bytes, ending at 8,332.
    while (produced < 8100) {
        literals("dosfx ");
        match(30, 6);
        produced += 36;
    }
    match(200, 8192);
    literals("end");

    ReachingStream result;
    result.stream = write_lh5_items(items, {});
    for (const Lh5Item& item : items) {
        if (item.symbol < 256) {
            result.decoded.push_back(static_cast<uint8_t>(item.symbol));
            continue;
        }
        for (unsigned k = 0; k < item.symbol - 253u; ++k) {
            const std::size_t at = result.decoded.size();
            // Going byte by byte lets a match read what it has just written: in the first item
            // bytes 0..2 are blanks from before the start, and bytes 3 and 4 copy bytes 0 and 1.
            result.decoded.push_back(at < item.distance ? uint8_t{0x20} : result.decoded[at - item.distance]);
        }
    }
    return result;
}

}  // namespace testkit
