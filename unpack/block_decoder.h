// The -lh5- block decoder: LZSS over an 8,192-byte window, with prefix
// codes sent per block.
//
// The stream is described in lh5_format.h; this is the plain reference
// path, which reads it step by step as described.
#pragma once

#include <stdint.h>

#include "unpack/lh5_format.h"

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
