#include "unpack/decoding_tables.h"

void build_lookup(uint16_t symbol_count, uint16_t lookup_bits, const uint8_t* lengths, uint16_t* lookup) {
    const uint16_t table_size = static_cast<uint16_t>(1u << lookup_bits);
    const uint16_t index_shift = 16 - lookup_bits;

    // Codes per length, and the share of the 16-bit code space they take.
    // Indexed by length 1..17; entry 0 is unused.
    uint16_t codes_per_length[longest_code + 2] = {};
    for (uint16_t s = 0; s < symbol_count; ++s)
        if (lengths[s] >= 1 && lengths[s] <= longest_code) ++codes_per_length[lengths[s]];
    uint32_t space_used = 0;
    uint32_t short_space = 0;
    for (uint16_t length = 1; length <= longest_code; ++length) {
        uint32_t share = static_cast<uint32_t>(codes_per_length[length]) << (16 - length);
        space_used += share;
        if (length <= lookup_bits) short_space += share;
    }
    if (space_used > 0x10000u) {
        // More codes than the code space holds: not a prefix code at all.
        for (uint16_t i = 0; i < table_size; ++i) lookup[i] = 0;
        return;
    }

    // The first left-aligned code of each length (16-bit arithmetic; for a
    // complete code the entry for 17 comes out as 65,536, that is 0).
    uint16_t code_cursor[longest_code + 2] = {};
    uint16_t code_span[longest_code + 2] = {};
    code_cursor[1] = 0;
    for (uint16_t length = 1; length <= longest_code; ++length)
        code_cursor[length + 1] =
            static_cast<uint16_t>(code_cursor[length] + (codes_per_length[length] << (16 - length)));
    for (uint16_t length = 1; length <= lookup_bits; ++length) {
        code_cursor[length] = static_cast<uint16_t>(code_cursor[length] >> index_shift);
        code_span[length] = static_cast<uint16_t>(1u << (lookup_bits - length));
    }
    for (uint16_t length = lookup_bits + 1; length <= longest_code; ++length)
        code_span[length] = static_cast<uint16_t>(1u << (16 - length));

    // Lookup entries that no short code covers decode as symbol 0.  The
    // short codes fill the table from index 0 upward without a gap, so
    // after this nothing in the table is left from an earlier build.
    uint16_t first_uncovered =
        short_space == 0 ? 0 : static_cast<uint16_t>(code_cursor[lookup_bits + 1] >> index_shift);
    if (short_space == 0 || first_uncovered != 0)
        for (uint16_t i = first_uncovered; i < table_size; ++i) lookup[i] = 0;

    uint16_t next_node = symbol_count;
    for (uint16_t s = 0; s < symbol_count; ++s) {
        uint16_t length = lengths[s];
        if (length == 0 || length > longest_code) continue;
        uint16_t end = static_cast<uint16_t>(code_cursor[length] + code_span[length]);
        if (length <= lookup_bits) {
            for (uint16_t i = code_cursor[length]; i < end; ++i) lookup[i] = s;
        } else {
            // Walk (and grow) the tree below the entry of the code's first
            // T bits, one node per further bit.
            uint16_t code = code_cursor[length];
            uint16_t* slot = &lookup[code >> index_shift];
            bool placed = true;
            for (uint16_t step = lookup_bits; step < length; ++step) {
                if (*slot == 0) {
                    if (next_node >= node_entries) {
                        placed = false;
                        break;
                    }
                    decoder.zero_branch[next_node] = 0;
                    decoder.one_branch[next_node] = 0;
                    *slot = next_node++;
                }
                uint16_t node = *slot;
                if (node < symbol_count) {  // a leaf in the way: not prefix-free
                    placed = false;
                    break;
                }
                slot = (code & (1u << (15 - lookup_bits))) ? &decoder.one_branch[node] : &decoder.zero_branch[node];
                code = static_cast<uint16_t>(code << 1);
            }
            if (placed) *slot = s;
        }
        code_cursor[length] = end;
    }
}
