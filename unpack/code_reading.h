// Reading a block's codes (lh5_format.h) into decoder.small_lengths and
// decoder.literal_lengths, for every decoding path.  Each path has a bit
// reader and decoding tables of its own, so the steps are written once
// over a reader Bits with static members:
//   uint16_t take(uint16_t n)     the next n bits (n <= 16, 0 gives 0)
//   uint16_t peek16()             the next 16 bits, none consumed
//   void drop(uint16_t n)         consumes n bits (n up to 20)
//   uint16_t decode_small(uint16_t symbol_count)
//                                 the next symbol of the small code, consumed
// and the tables made of what was read:
//   void small_code_single(uint16_t symbol)   the small code is this one symbol
//   void small_code_read(uint16_t symbol_count)  its lengths are read
//   void literal_code_single(uint16_t symbol), void literal_code_read()
//   void coded(uint16_t symbol, uint16_t length)
//                                 told of each length read into the arrays,
//                                 in symbol order (0 and lengths above 16,
//                                 which give no code, too)
// LookupCodes gives the last five for the plain structures of
// decoding_tables.h, which the plain path decodes with.
#pragma once

#include <stdint.h>

#include "unpack/decoder_buffers.h"
#include "unpack/decoding_tables.h"
#include "unpack/lh5_format.h"
#include "unpack/table_fill.h"

// The small codes have no zero run after any entry when this is passed.
inline constexpr uint16_t no_zero_run = 0xFFFF;

// The lookups of decoding_tables.h, made of the lengths read.
struct LookupCodes {
    static void small_code_single(uint16_t symbol) {
        for (uint16_t i = 0; i < 256; ++i) decoder.small_lookup[i] = symbol;
    }
    static void small_code_read(uint16_t symbol_count) {
        build_lookup(symbol_count, small_lookup_bits, decoder.small_lengths, decoder.small_lookup);
    }
    static void literal_code_single(uint16_t symbol) {
        for (uint16_t i = 0; i < 4096; ++i) decoder.literal_lookup[i] = symbol;
    }
    static void literal_code_read() {
        build_lookup(literal_symbols, literal_lookup_bits, decoder.literal_lengths, decoder.literal_lookup);
    }
    static void coded(uint16_t, uint16_t) {}
};

// The code-length code (count_bits 5, zero run after the third length) or
// the offset code (count_bits 4, no zero run), in the small-length form.
template <class Bits>
void read_small_code_with(uint16_t symbol_count, uint16_t count_bits, uint16_t zero_run_position) {
    uint16_t n = Bits::take(count_bits);
    if (n == 0) {
        uint16_t single = Bits::take(count_bits);
        if (single >= symbol_count) single = 0;
        for (uint16_t i = 0; i < symbol_count; ++i) decoder.small_lengths[i] = 0;
        Bits::small_code_single(single);
        return;
    }
    uint16_t i = 0;
    while (i < n) {
        uint16_t w = Bits::peek16();
        uint16_t length = w >> 13;
        if (length == 7) {
            // A run of 1 bits below the three, each adding one.
            uint16_t bit = 1u << 12;
            while (bit != 0 && (w & bit)) {
                ++length;
                bit >>= 1;
            }
        }
        Bits::drop(length < 7 ? 3 : length - 3);
        if (i < symbol_count) {
            decoder.small_lengths[i] = static_cast<uint8_t>(length);
            Bits::coded(i, length);
        }
        ++i;
        if (i == zero_run_position) {
            uint16_t run = Bits::take(2);
            for (uint16_t k = 0; k < run; ++k, ++i)
                if (i < symbol_count) decoder.small_lengths[i] = 0;
        }
    }
    for (; i < symbol_count; ++i) decoder.small_lengths[i] = 0;
    Bits::small_code_read(symbol_count);
}

// The literal/length code, its lengths sent in the code-length code.
template <class Bits>
void read_literal_code_with() {
    // Every length starts as 0, so that a zero run only moves on.
    fill_byte_pairs(decoder.literal_lengths, literal_symbols / 2, 0);
    uint16_t n = Bits::take(9);
    if (n == 0) {
        uint16_t single = Bits::take(9);
        if (single >= literal_symbols) single = 0;
        Bits::literal_code_single(single);
        return;
    }
    uint16_t i = 0;
    while (i < n) {
        uint16_t c = Bits::decode_small(code_length_symbols);
        if (c <= 2) {
            i = static_cast<uint16_t>(i + (c == 0 ? 1 : c == 1 ? Bits::take(4) + 3 : Bits::take(9) + 20));
        } else {
            if (i < literal_symbols) {
                decoder.literal_lengths[i] = static_cast<uint8_t>(c - 2);
                Bits::coded(i, c - 2);
            }
            ++i;
        }
    }
    Bits::literal_code_read();
}
