#include "unpack/packed_input.h"

#include "unpack/block_decoder.h"
#include "unpack/decoder_buffers.h"

namespace {

// Left shift kept to 16 bits; a shift of 16 or more leaves nothing.
inline uint16_t shift_left(uint16_t value, uint16_t n) { return n >= 16 ? 0 : static_cast<uint16_t>(value << n); }

}  // namespace

void open_packed_input(FileHandle handle, uint32_t stream_size) {
    PackedInput& in = plain_decoder.input;
    open_pieces(in.pieces, handle, stream_size);
    in.packed_allowance = stream_size;
    in.look_ahead_left = 2;
    in.failed = false;
    // Used up, and the last piece full: the next fetch always reads a
    // piece, so no byte of the previous entry is ever handed out again.
    in.packed_index = 0;
    in.packed_fill = 0;
}

uint8_t next_packed_byte() {
    PackedInput& in = plain_decoder.input;
    if (in.packed_index != in.packed_fill) return decoder.packed_buffer[in.packed_index++];
    // A piece that came up short means the file is done for this entry.
    if (!in.pieces.full) return 0xFF;
    in.packed_fill = read_piece(in.pieces);
    if (in.pieces.came_short) in.failed = true;
    in.packed_index = 0;
    if (in.packed_fill == 0) return 0xFF;
    return decoder.packed_buffer[in.packed_index++];
}

void drop_bits(uint16_t n) {
    PackedInput& in = plain_decoder.input;
    in.bit_window = shift_left(in.bit_window, n);
    while (n > in.spare_bits) {
        n -= in.spare_bits;
        in.bit_window |= shift_left(in.spare_byte, n);
        if (in.packed_allowance != 0) {
            --in.packed_allowance;
            in.spare_byte = next_packed_byte();
        } else {
            if (in.look_ahead_left == 0)
                in.failed = true;
            else
                --in.look_ahead_left;
            in.spare_byte = 0;
        }
        in.spare_bits = 8;
    }
    in.spare_bits -= static_cast<uint8_t>(n);
    in.bit_window |= static_cast<uint16_t>(in.spare_byte >> in.spare_bits);
}

uint16_t take_bits(uint16_t n) {
    PackedInput& in = plain_decoder.input;
    if (n == 0) return 0;
    uint16_t value = static_cast<uint16_t>(in.bit_window >> (16 - n));
    drop_bits(n);
    return value;
}

void start_bit_reader() {
    PackedInput& in = plain_decoder.input;
    in.bit_window = 0;
    in.spare_byte = 0;
    in.spare_bits = 0;
    drop_bits(16);
}
