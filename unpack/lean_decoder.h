// The decoding path of INSTALL.EXE: the same -lh5- decoder as
// packed_input.h and block_decoder.h, with the same output and the same
// reads of the input file on every input, damaged or cut-off ones too, in
// far fewer instructions on a 386 in real mode and with little more code.
// The host build compiles it as well, to hold it against the plain path.
//
//   input    A 32-bit bit buffer, topped up 16 bits at a time from the
//            16,000-byte pieces in packed_buffer.  A new piece is read only
//            when fewer than 16 bits are left, which is when the plain
//            reader's 16-bit window reaches into it, and the end of every
//            chunk tops the buffer up to 16 bits: the file sees the plain
//            reader's reads.  The fillers are the plain reader's.
//   codes    Block headers are read as the plain decoder reads them, the
//            codes of each length counted as their lengths come.  From the
//            counts the lookups are built straight in a form in which one
//            load gives symbol and code length, each short code's run of
//            entries filled four bytes a step; longer codes hang in
//            build_lookup's trees.  Every pattern decodes as on the plain
//            path, in a set-up that costs little more than the table fill.
//   output   Straight into window_buffer as on the plain path (a stream's
//            start blanks only what chunks wrote of it); a match is
//            copied as one or two forward block moves (rep movsb on x86),
//            which repeat the bytes a short distance has just produced as
//            the byte-by-byte copy does.
//   CRC      Two bytes per step, from crc16_table and a second table of
//            the remainders of a byte followed by a zero byte.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// Takes the place of begin_stream, after open_packed_input and the length
// read: the input of the entry and its allowance.
void lean_begin_stream(FileHandle handle, uint32_t allowance);
// Takes the place of decode_chunk: n bytes (1..8,192) into buffer, which is
// window_buffer, under the same rules.
void lean_decode_chunk(uint16_t n, uint8_t* buffer);
// The same value as crc16_update.
uint16_t lean_crc16_update(uint16_t crc, const uint8_t* bytes, uint16_t count);
// Whether the decoder has needed a byte that the stream does not have,
// given the stream's size as the allowance: beyond the two bytes of zero
// look-ahead behind its end, or a read of the file came up short.  Such an
// entry is damaged; checked after each chunk.
bool lean_stream_overrun();

// The lean path as extraction drives it (entry_extraction.h).
struct LeanPath {
    static void begin(FileHandle archive, uint32_t stream_size) { lean_begin_stream(archive, stream_size); }
    static void decode(uint16_t n, uint8_t* buffer) { lean_decode_chunk(n, buffer); }
    static bool failed() { return lean_stream_overrun(); }
    static uint16_t crc16(uint16_t crc, const uint8_t* bytes, uint16_t count) {
        return lean_crc16_update(crc, bytes, count);
    }
};
