// Packed input and the bit reader.
//
// The packed bytes of one entry come from the installer's own file through
// a 16,000-byte buffer and reach the block decoder most significant bit
// first.  The reader keeps the next 16 bits of the stream in bit_window at
// all times, so the decoders look up codes there without ever testing for
// the end of the input.  The allowance is the entry's stream, the packed
// data behind its 4-byte length field: no byte behind it is ever read.
// When the file has no more bytes for the stream the reader hands out 0xFF;
// once the allowance is spent it hands out 0 without touching the file.
// A sound stream needs at most the two bytes of zero look-ahead that the
// 16-bit window holds past its last bit.  Fetching a third, or a read that
// came up short, sets failed: the entry is damaged, which
// extraction notices once the current chunk is decoded.
#pragma once

#include <stdint.h>

#include "platform/platform.h"
#include "unpack/decoder_buffers.h"

inline constexpr uint16_t packed_buffer_size = 16000;

// The file's side of the packed input, the same for every decoding path:
// the stream's bytes come from the file in pieces of min(unread, 16,000)
// bytes into decoder.packed_buffer (decoder_buffers.h), and none after a
// piece that came back short of 16,000, since the file has no more then.
struct PieceReader {
    FileHandle source;
    uint32_t unread;  // bytes of the stream not yet requested
    bool full;        // the last piece came back full: the file may hold more
    bool came_short;  // a piece came back with fewer bytes than requested
};

// Per entry: stream_size bytes of the stream lie at the current position
// of source.
inline void open_pieces(PieceReader& pieces, FileHandle source, uint32_t stream_size) {
    pieces.source = source;
    pieces.unread = stream_size;
    pieces.full = true;
    pieces.came_short = false;
}

// Reads the next piece into decoder.packed_buffer and returns the bytes it
// delivered (a confused answer of more than requested counts as none).
// Inline, so that no path's state is handed out of its own file.
inline uint16_t read_piece(PieceReader& pieces) {
    const uint16_t request =
        pieces.unread < packed_buffer_size ? static_cast<uint16_t>(pieces.unread) : packed_buffer_size;
    uint16_t fill = request == 0 ? 0 : read_bytes(pieces.source, decoder.packed_buffer, request);
    if (fill > request) fill = 0;
    if (fill != request) pieces.came_short = true;
    pieces.unread -= request;
    pieces.full = fill >= packed_buffer_size;
    return fill;
}

// The plain reader's state for the current entry, part of the plain path's
// (block_decoder.h).
struct PackedInput {
    uint16_t bit_window;    // stream bits C..C+15 after C consumed
    bool failed;            // the stream needed bytes it does not have
    uint16_t packed_index;  // the next byte of packed_buffer
    uint16_t packed_fill;   // the bytes the last piece delivered
    PieceReader pieces;
    uint32_t packed_allowance;  // stream bytes not yet taken into the window
    uint8_t look_ahead_left;    // zero bytes still free behind the allowance
    uint8_t spare_byte;         // the byte whose low spare_bits follow the window
    uint8_t spare_bits;
};

// Per entry, before the first bit: stream_size is the allowance (the
// packed_size less the length field).  Marks the buffer used up so that
// the first fetch reads a piece from handle, and clears failed.
void open_packed_input(FileHandle handle, uint32_t stream_size);
// The next byte of the file through packed_buffer; 0xFF once the file has
// nothing more for this entry.
uint8_t next_packed_byte();
// Clears the window and loads the stream's first two bytes into it.
void start_bit_reader();
// Consumes n bits and keeps the window full.
void drop_bits(uint16_t n);
// The next n bits as a number, first bit most significant; 0 bits give 0.
uint16_t take_bits(uint16_t n);
