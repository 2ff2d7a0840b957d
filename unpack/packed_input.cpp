#include "unpack/packed_input.h"

uint8_t* packed_buffer = nullptr;
uint16_t bit_window = 0;
bool packed_input_failed = false;

namespace {

uint16_t packed_index = 0;
uint16_t packed_fill = 0;
uint32_t packed_unread = 0;
FileHandle input_handle = no_handle;

uint32_t packed_allowance = 0;
uint8_t look_ahead_left = 0;  // zero bytes still free behind the allowance
uint8_t spare_byte = 0;
uint8_t spare_bits = 0;

// A fill of 32,000 with an equal index reads as "used up, and the last
// refill was full": the next fetch always refills, so no byte of the
// previous entry is ever handed out again.
constexpr uint16_t used_up = 32000;

// Left shift kept to 16 bits; a shift of 16 or more leaves nothing.
inline uint16_t shift_left(uint16_t value, uint16_t n) {
    return n >= 16 ? 0 : static_cast<uint16_t>(value << n);
}

}  // namespace

void open_packed_input(FileHandle handle, uint32_t stream_size) {
    input_handle = handle;
    packed_unread = stream_size;
    packed_allowance = stream_size;
    look_ahead_left = 2;
    packed_input_failed = false;
    packed_index = used_up;
    packed_fill = used_up;
}

uint8_t next_packed_byte() {
    if (packed_index != packed_fill) return packed_buffer[packed_index++];
    // A refill that came up short means the file is done for this entry.
    if (packed_fill < packed_buffer_size) return 0xFF;
    uint16_t request = packed_unread < packed_buffer_size ? static_cast<uint16_t>(packed_unread)
                                                          : packed_buffer_size;
    packed_fill = request == 0 ? 0 : read_bytes(input_handle, packed_buffer, request);
    if (packed_fill > request) packed_fill = 0;  // a confused answer counts as none
    if (packed_fill != request) packed_input_failed = true;
    packed_unread -= request;
    packed_index = 0;
    if (packed_fill == 0) return 0xFF;
    return packed_buffer[packed_index++];
}

void drop_bits(uint16_t n) {
    bit_window = shift_left(bit_window, n);
    while (n > spare_bits) {
        n -= spare_bits;
        bit_window |= shift_left(spare_byte, n);
        if (packed_allowance != 0) {
            --packed_allowance;
            spare_byte = next_packed_byte();
        } else {
            if (look_ahead_left == 0) packed_input_failed = true;
            else --look_ahead_left;
            spare_byte = 0;
        }
        spare_bits = 8;
    }
    spare_bits -= static_cast<uint8_t>(n);
    bit_window |= static_cast<uint16_t>(spare_byte >> spare_bits);
}

uint16_t take_bits(uint16_t n) {
    if (n == 0) return 0;
    uint16_t value = static_cast<uint16_t>(bit_window >> (16 - n));
    drop_bits(n);
    return value;
}

void start_bit_reader() {
    bit_window = 0;
    spare_byte = 0;
    spare_bits = 0;
    drop_bits(16);
}
