// The -lh5- block decoder: LZSS over an 8,192-byte window, with prefix
// codes sent per block.
//
// Stream layout (bits most significant first, no byte alignment, no end
// marker: decoding stops when the entry's byte count is produced):
//
//   block symbol count  16 bits   literal/length symbols in the block;
//                                 0 stands for 65,536
//   code-length code    5-bit count n; n = 0: a 5-bit single symbol.
//                       Else n lengths in the small-length form for
//                       symbols 0..n-1, with a 2-bit zero run after the
//                       third one (it counts toward n).
//   literal/length code 9-bit count n; n = 0: a 9-bit single symbol.
//                       Else entries in the code-length code until n
//                       symbols are covered: 0 = one zero length,
//                       1 + 4 bits v = v+3 zeros, 2 + 9 bits v = v+20
//                       zeros, 3..18 = one length of (symbol - 2).
//   offset code         4-bit count n; n = 0: a 4-bit single symbol.
//                       Else n lengths in the small-length form.
//   items               literal/length symbols: 0..255 a literal byte,
//                       256..509 a match of (symbol - 253) = 3..256 bytes
//                       followed by an offset symbol s: 0 is offset 0,
//                       s >= 1 is 2^(s-1) plus s-1 more bits.  The match
//                       copies from offset + 1 bytes back.
//
// The small-length form: 3 bits give 0..6; 7 is followed by a run of 1
// bits, each adding one, ended by a 0 bit.
//
// A single-symbol code (a count of 0) decodes its symbol without
// consuming bits.  A single symbol beyond the code's range decodes as
// symbol 0, and entries beyond a code's symbol count are read and dropped:
// a damaged header keeps every write inside the tables and decoding goes on.
#pragma once

#include <stdint.h>

inline constexpr uint16_t window_size = 8192;
inline constexpr uint16_t window_mask = window_size - 1;

extern uint8_t* window_buffer;  // obtained by prepare_extraction

// Once per entry, after open_packed_input and the length read.
void begin_stream();
// Produces exactly n bytes (1..8,192) at positions 0..n-1 of buffer, which
// is window_buffer.  Every chunk but an entry's last is 8,192 bytes, so a
// window position is always the stream position modulo 8,192.
void decode_chunk(uint16_t n, uint8_t* buffer);

uint16_t next_literal_symbol();
uint16_t next_match_offset();
void read_small_code(uint16_t symbol_count, uint16_t count_bits, uint16_t zero_run_position);
void read_literal_code();
