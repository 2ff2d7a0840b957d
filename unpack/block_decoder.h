// The -lh5- block decoder: LZSS over an 8,192-byte window, with prefix
// codes sent per block.
//
// The stream is described in lh5_format.h; this is the plain reference
// path, which reads it step by step as described.
#pragma once

#include <stdint.h>

#include "platform/platform.h"
#include "unpack/lh5_format.h"
#include "unpack/packed_input.h"

// The plain path's state for the current entry.
struct PlainDecoder {
    PackedInput input;            // the bit reader (packed_input.h)
    uint16_t block_symbols_left;  // of the current block; 0 before its header
    uint16_t copy_left;           // bytes of a match still to copy into the next chunk
    uint16_t copy_from;           // the window position they come from
};
extern PlainDecoder plain_decoder;

// Once per entry, after open_packed_input and the length read; fills the
// window with blanks (window_blank).
void begin_stream();
// Produces exactly n bytes (1..8,192) at positions 0..n-1 of buffer, which
// is decoder.window_buffer.  Every chunk but an entry's last is 8,192 bytes, so a
// window position is always the stream position modulo 8,192.
void decode_chunk(uint16_t n, uint8_t* buffer);

uint16_t next_literal_symbol();
uint16_t next_match_offset();
void read_small_code(uint16_t symbol_count, uint16_t count_bits, uint16_t zero_run_position);
void read_literal_code();

// The plain path as extraction drives it (entry_extraction.h): the input
// opened, the stream begun, chunks, the verdict on the stream and the CRC.
struct PlainPath {
    static void begin(FileHandle archive, uint32_t stream_size) {
        open_packed_input(archive, stream_size);
        begin_stream();
    }
    static void decode(uint16_t n, uint8_t* buffer) { decode_chunk(n, buffer); }
    static bool failed() { return plain_decoder.input.failed; }
    static uint16_t crc16(uint16_t crc, const uint8_t* bytes, uint16_t count);
};
