// A second decoding path for the host build: the same -lh5- decoder as
// packed_input.h and block_decoder.h, with the same output and the same
// reads of the input file on every input, damaged or cut-off ones too, only
// faster.  Only the host build compiles it (core_sources.txt); the DOS
// program has the lean path (lean_decoder.h).
//
// What makes it fast, and what keeps it identical:
//
//   input    A 64-bit bit buffer that takes eight bytes at a time from the
//            16,000-byte pieces in packed_buffer.  The pieces are read with
//            the plain reader's requests, and each only once the plain
//            reader's 16-bit window would reach into it, so the file sees
//            the same reads.  The fillers are the same: 0xFF once the file
//            has nothing more, 0 once the allowance is spent; and so is the
//            verdict on a stream that needs more than it holds.
//   codes    Block headers are read step by step as the plain decoder reads
//            them, into the same length arrays.  From the lengths come
//            tables that give symbol and code length in one load (12 and 8
//            bits, with subtables for longer codes), and an offset table
//            that gives the whole distance; they decode every bit pattern
//            as build_lookup's structures do, outside the format too.
//   output   A linear copy of the window with the chunk behind it, so that
//            matches copy 8 or 16 bytes at a time without wrapping.  Its
//            window part starts as blanks when a stream begins, as the
//            window does on every path, and every chunk is copied into
//            window_buffer, which therefore ends every chunk as the plain
//            path leaves it.
//   CRC      CRC-16/ARC by carry-less multiplication where the processor
//            has it, else eight bytes per step from eight tables.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// Takes the place of begin_stream, after open_packed_input and the length
// read: the input of the entry, its stream (packed_size less the length
// field) as allowance.
void fast_begin_stream(FileHandle handle, uint32_t stream_size);
// Takes the place of decode_chunk: n bytes (1..8,192) into buffer, which is
// window_buffer, under the same rules.
void fast_decode_chunk(uint16_t n, uint8_t* buffer);
// Takes the place of plain_decoder.input.failed, read after a chunk: the same
// value the plain reader would have set by then.
bool fast_stream_failed();
// The same value as crc16_update.
uint16_t fast_crc16_update(uint16_t crc, const uint8_t* bytes, uint16_t count);

// The fast path as extraction drives it (entry_extraction.h).
struct FastPath {
    static void begin(FileHandle archive, uint32_t stream_size) { fast_begin_stream(archive, stream_size); }
    static void decode(uint16_t n, uint8_t* buffer) { fast_decode_chunk(n, buffer); }
    static bool failed() { return fast_stream_failed(); }
    static uint16_t crc16(uint16_t crc, const uint8_t* bytes, uint16_t count) {
        return fast_crc16_update(crc, bytes, count);
    }
};
