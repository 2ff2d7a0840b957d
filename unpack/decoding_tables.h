// Decoding tables: from a list of code lengths to the structure that
// decodes one symbol out of the next 16 bits of a stream.
//
// The codes are canonical prefix codes (lh5_format.h).  A direct lookup on the next T bits (12 for the literal/length
// code, 8 for the code-length and offset codes) resolves every code of up to T bits; a longer code leaves a node number
// in its lookup entry, and the node arrays branch on one further bit per step.  A lookup or branch value below the
// code's symbol count N is a symbol, N or more a node; nodes are numbered from N upward, so the literal/length tree
// (nodes 510..1018) and the small trees (from 14 or 19) never overlap in the shared arrays.
#pragma once

#include <stdint.h>

#include "unpack/decoder_buffers.h"
#include "unpack/lh5_format.h"

inline constexpr uint16_t literal_lookup_bits = 12;
inline constexpr uint16_t small_lookup_bits = 8;
inline constexpr uint16_t node_entries = 2 * literal_symbols - 1;  // 1,019

// The tables live in decoder (decoder_buffers.h): literal_lookup,
// small_lookup, literal_lengths, small_lengths, zero_branch, one_branch.

// Builds the lookup table (2^lookup_bits entries) and any trees for the
// symbol_count lengths.  Lengths outside the format are kept harmless:
// a length above 16 gives its symbol no code, a list that over-subscribes
// the code space decodes every pattern as symbol 0, and so does any
// pattern that no code reaches.  Every write stays inside the arrays.
void build_lookup(uint16_t symbol_count, uint16_t lookup_bits, const uint8_t* lengths, uint16_t* lookup);

// The symbol that a lookup value stands for, given the next 16 bits of the
// stream in window: the value itself when it is a symbol, else the end of
// the walk down the tree from that node, one further bit per step.
inline uint16_t walk_tree(uint16_t symbol_count, uint16_t lookup_bits, uint16_t value, uint16_t window) {
    uint16_t bit = static_cast<uint16_t>(1u << (15 - lookup_bits));
    while (value >= symbol_count) {
        // A tree is never deeper than the bits below the lookup; running
        // out of them can only mean a node value the builder never made.
        if (bit == 0 || value >= node_entries) {
            value = 0;
            break;
        }
        value = (window & bit) ? decoder.one_branch[value] : decoder.zero_branch[value];
        bit >>= 1;
    }
    return value;
}
