#include "unpack/block_decoder.h"

#include "unpack/decoding_tables.h"
#include "unpack/packed_input.h"

namespace {

uint16_t block_symbols_left = 0;
uint16_t copy_left = 0;
uint16_t copy_from = 0;

// The small codes have no zero run after any entry when this is passed.
constexpr uint16_t no_zero_run = 0xFFFF;

}  // namespace

void begin_stream() {
    start_bit_reader();
    block_symbols_left = 0;
    copy_left = 0;
}

void read_small_code(uint16_t symbol_count, uint16_t count_bits, uint16_t zero_run_position) {
    uint16_t n = take_bits(count_bits);
    if (n == 0) {
        uint16_t single = take_bits(count_bits);
        if (single >= symbol_count) single = 0;
        for (uint16_t i = 0; i < symbol_count; ++i) decoder.small_lengths[i] = 0;
        for (uint16_t i = 0; i < 256; ++i) decoder.small_lookup[i] = single;
        return;
    }
    uint16_t i = 0;
    while (i < n) {
        uint16_t length = packed_input.bit_window >> 13;
        if (length == 7) {
            // A run of 1 bits below the three, each adding one.
            uint16_t bit = 1u << 12;
            while (bit != 0 && (packed_input.bit_window & bit)) {
                ++length;
                bit >>= 1;
            }
        }
        drop_bits(length < 7 ? 3 : length - 3);
        if (i < symbol_count) decoder.small_lengths[i] = static_cast<uint8_t>(length);
        ++i;
        if (i == zero_run_position) {
            uint16_t run = take_bits(2);
            for (uint16_t k = 0; k < run; ++k, ++i)
                if (i < symbol_count) decoder.small_lengths[i] = 0;
        }
    }
    for (; i < symbol_count; ++i) decoder.small_lengths[i] = 0;
    build_lookup(symbol_count, small_lookup_bits, decoder.small_lengths, decoder.small_lookup);
}

void read_literal_code() {
    uint16_t n = take_bits(9);
    if (n == 0) {
        uint16_t single = take_bits(9);
        if (single >= literal_symbols) single = 0;
        for (uint16_t i = 0; i < literal_symbols; ++i) decoder.literal_lengths[i] = 0;
        for (uint16_t i = 0; i < 4096; ++i) decoder.literal_lookup[i] = single;
        return;
    }
    uint16_t i = 0;
    while (i < n) {
        uint16_t c = decode_symbol(code_length_symbols, small_lookup_bits, decoder.small_lookup, decoder.small_lengths);
        if (c <= 2) {
            uint16_t run = c == 0 ? 1 : c == 1 ? take_bits(4) + 3 : take_bits(9) + 20;
            for (uint16_t k = 0; k < run; ++k, ++i)
                if (i < literal_symbols) decoder.literal_lengths[i] = 0;
        } else {
            if (i < literal_symbols) decoder.literal_lengths[i] = static_cast<uint8_t>(c - 2);
            ++i;
        }
    }
    for (; i < literal_symbols; ++i) decoder.literal_lengths[i] = 0;
    build_lookup(literal_symbols, literal_lookup_bits, decoder.literal_lengths, decoder.literal_lookup);
}

uint16_t next_literal_symbol() {
    if (block_symbols_left == 0) {
        block_symbols_left = take_bits(16);
        read_small_code(code_length_symbols, 5, 3);
        read_literal_code();
        read_small_code(offset_symbols, 4, no_zero_run);
    }
    --block_symbols_left;  // from 0 this wraps: a count of 0 is 65,536
    return decode_symbol(literal_symbols, literal_lookup_bits, decoder.literal_lookup, decoder.literal_lengths);
}

uint16_t next_match_offset() {
    uint16_t s = decode_symbol(offset_symbols, small_lookup_bits, decoder.small_lookup, decoder.small_lengths);
    if (s == 0) return 0;
    return static_cast<uint16_t>(take_bits(s - 1) + (1u << (s - 1)));
}

void decode_chunk(uint16_t n, uint8_t* buffer) {
    uint16_t i = 0;
    // A match left over from the previous chunk goes on first, from the
    // same window position.
    while (copy_left > 0) {
        buffer[i++] = buffer[copy_from];
        copy_from = (copy_from + 1) & window_mask;
        --copy_left;
        if (i == n) return;
    }
    for (;;) {
        uint16_t symbol = next_literal_symbol();
        if (symbol <= 255) {
            buffer[i++] = static_cast<uint8_t>(symbol);
            if (i == n) return;
            continue;
        }
        copy_left = symbol - 253;
        uint16_t offset = next_match_offset();
        copy_from = (i - offset - 1) & window_mask;
        // One byte at a time: a match longer than its distance repeats
        // the bytes it has just produced.
        do {
            buffer[i++] = buffer[copy_from];
            copy_from = (copy_from + 1) & window_mask;
            --copy_left;
            if (i == n) return;
        } while (copy_left > 0);
    }
}
