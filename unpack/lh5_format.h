// The -lh5- format: LZSS over an 8,192-byte window, with prefix codes sent
// per block.  The installer's decoders and the building tool's encoder
// both follow this description; it is the only one.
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
// The codes are canonical prefix codes: shorter codes first, and within a
// length in increasing symbol order, so the lengths alone define them.
//
// A single-symbol code (a count of 0) decodes its symbol without
// consuming bits.  A single symbol beyond the code's range decodes as
// symbol 0, and entries beyond a code's symbol count are read and dropped:
// a damaged header keeps every write inside the tables and decoding goes on.
#pragma once

#include <stdint.h>

inline constexpr uint16_t window_size = 8192;  // the farthest distance back
inline constexpr uint16_t window_mask = window_size - 1;
inline constexpr uint16_t min_match = 3;
inline constexpr uint16_t max_match = 256;

// The window before an entry's first byte holds blanks, as LHA's own
// readers start theirs: a match that reaches back before the start of the
// stream copies blanks, the same bytes in every reader whatever the
// previous entry left.  (The building tool's encoder never reaches there.)
inline constexpr uint8_t window_blank = 0x20;

// Literal/length symbols: 0..255 the literal bytes, 256..509 the match
// lengths 3..256.
inline constexpr uint16_t literal_symbols = 510;
// The code-length code: 0..2 code zero runs, 3..18 the lengths 1..16.
inline constexpr uint16_t code_length_symbols = 19;
// Offset symbols: 0 is offset 0; s = 1..13 covers offsets 2^(s-1) to
// 2^s - 1 with s - 1 extra bits.  Offset = distance - 1.
inline constexpr uint16_t offset_symbols = 14;
// The longest code length the code-length code can send.
inline constexpr uint16_t longest_code = 16;
