#include "unpack/block_decoder.h"

#include "unpack/code_reading.h"
#include "unpack/decoding_tables.h"
#include "unpack/extract.h"

PlainDecoder plain_decoder = {};  // set up by open_packed_input and begin_stream for each entry

namespace {

// Decodes one symbol with a built structure and consumes its code length.
inline uint16_t decode_symbol(uint16_t symbol_count, uint16_t lookup_bits, const uint16_t* lookup,
                              const uint8_t* lengths) {
    const uint16_t window = plain_decoder.input.bit_window;
    const uint16_t value = walk_tree(symbol_count, lookup_bits, lookup[window >> (16 - lookup_bits)], window);
    drop_bits(lengths[value]);
    return value;
}

// The plain bit reader, whose window always holds the next 16 bits.
struct PlainBits : LookupCodes {
    static uint16_t take(uint16_t n) { return take_bits(n); }
    static uint16_t peek16() { return plain_decoder.input.bit_window; }
    static void drop(uint16_t n) { drop_bits(n); }
    static uint16_t decode_small(uint16_t symbol_count) {
        return decode_symbol(symbol_count, small_lookup_bits, decoder.small_lookup, decoder.small_lengths);
    }
};

}  // namespace

void begin_stream() {
    for (uint16_t i = 0; i < window_size; ++i) decoder.window_buffer[i] = window_blank;
    decoder.window_written = window_size;  // not kept by this path
    start_bit_reader();
    plain_decoder.block_symbols_left = 0;
    plain_decoder.copy_left = 0;
}

uint16_t PlainPath::crc16(uint16_t crc, const uint8_t* bytes, uint16_t count) {
    return crc16_update(crc, bytes, count);
}

void read_small_code(uint16_t symbol_count, uint16_t count_bits, uint16_t zero_run_position) {
    read_small_code_with<PlainBits>(symbol_count, count_bits, zero_run_position);
}

void read_literal_code() { read_literal_code_with<PlainBits>(); }

uint16_t next_literal_symbol() {
    PlainDecoder& d = plain_decoder;
    if (d.block_symbols_left == 0) {
        d.block_symbols_left = take_bits(16);
        read_small_code(code_length_symbols, 5, 3);
        read_literal_code();
        read_small_code(offset_symbols, 4, no_zero_run);
    }
    --d.block_symbols_left;  // from 0 this wraps: a count of 0 is 65,536
    return decode_symbol(literal_symbols, literal_lookup_bits, decoder.literal_lookup, decoder.literal_lengths);
}

uint16_t next_match_offset() {
    uint16_t s = decode_symbol(offset_symbols, small_lookup_bits, decoder.small_lookup, decoder.small_lengths);
    if (s == 0) return 0;
    return static_cast<uint16_t>(take_bits(s - 1) + (1u << (s - 1)));
}

void decode_chunk(uint16_t n, uint8_t* buffer) {
    // The match state in locals while the chunk is decoded: the byte
    // stores into buffer cannot then be taken to change it.
    uint16_t copy_left = plain_decoder.copy_left;
    uint16_t copy_from = plain_decoder.copy_from;
    uint16_t i = 0;
    // A match left over from the previous chunk goes on first, from the
    // same window position.
    while (copy_left > 0) {
        buffer[i++] = buffer[copy_from];
        copy_from = (copy_from + 1) & window_mask;
        --copy_left;
        if (i == n) break;
    }
    while (i != n) {
        uint16_t symbol = next_literal_symbol();
        if (symbol <= 255) {
            buffer[i++] = static_cast<uint8_t>(symbol);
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
        } while (copy_left > 0 && i != n);
    }
    plain_decoder.copy_left = copy_left;
    plain_decoder.copy_from = copy_from;
}
