/*
 * Obtains the decoder's buffers as an all-or-nothing set and computes the CRC-16 by table.
 * prepare_extraction walks a list of pointer offsets and sizes, stores each block in the shared
 * decoder structure and then fills the CRC table there. crc16_update reads that table, so it needs
 * a successful prepare_extraction first.
 */
#include "unpack/extract.h"

#include <stddef.h>

#include "unpack/decoding_tables.h"
#include "unpack/packed_input.h"

DecoderBuffers decoder = {};

namespace {

struct BufferSpec {
    uint16_t slot;  // the offset of the buffer's pointer in DecoderBuffers
    uint16_t bytes;
};

// The order in which the buffers are obtained, 38,013 bytes in all.
const BufferSpec buffer_specs[] = {
    {offsetof(DecoderBuffers, packed_buffer), packed_buffer_size},
    {offsetof(DecoderBuffers, literal_lookup), 4096 * 2},
    {offsetof(DecoderBuffers, small_lookup), 256 * 2},
    {offsetof(DecoderBuffers, window_buffer), window_size},
    {offsetof(DecoderBuffers, zero_branch), node_entries * 2},
    {offsetof(DecoderBuffers, one_branch), node_entries * 2},
    {offsetof(DecoderBuffers, literal_lengths), literal_symbols},
    {offsetof(DecoderBuffers, small_lengths), code_length_symbols},
    {offsetof(DecoderBuffers, crc16_table), 256 * 2},
};

void*& buffer_slot(uint16_t i) {
    return *reinterpret_cast<void**>(reinterpret_cast<uint8_t*>(&decoder) + buffer_specs[i].slot);
}

static_assert(packed_buffer_size + 4096 * 2 + 256 * 2 + window_size + node_entries * 2 * 2 + literal_symbols +
                  code_length_symbols + 256 * 2 ==
              extraction_memory_bytes);

}  // namespace

bool prepare_extraction() {
    // This one pointer stands for the whole set: a failed attempt leaves it null, so a later call
    // starts over.
    if (decoder.literal_lookup != nullptr) return true;
    for (uint16_t i = 0; i < sizeof(buffer_specs) / sizeof(buffer_specs[0]); ++i) {
        void* block = obtain_block(buffer_specs[i].bytes);
        if (block == nullptr) {
            // Undone in reverse: if block 3 fails, blocks 2, 1 and 0 are released.
            while (i > 0) {
                --i;
                release_block(buffer_slot(i));
                buffer_slot(i) = nullptr;
            }
            return false;
        }
        buffer_slot(i) = block;
    }
    decoder.window_written = window_size;  // the new block holds anything
    fill_crc16_table(decoder.crc16_table);
    return true;
}

void fill_crc16_table(uint16_t* table) {
    for (uint16_t i = 0; i < 256; ++i) {
        uint16_t r = i;
        // For i = 128, seven shifts bring r to 1 and the eighth step makes it 0xA001.
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0xA001) : r >> 1;
        table[i] = r;
    }
}

uint16_t crc16_update(uint16_t crc, const uint8_t* bytes, uint16_t count) {
    // The result carries over between calls, so a message fed in chunks gives the same CRC as in
    // one piece.
    for (uint16_t i = 0; i < count; ++i) crc = decoder.crc16_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
