// The decoder's memory: nine blocks obtained once by prepare_extraction
// (extract.h), in this order, 38,013 bytes in all, and kept for the run,
// and what the window holds.
// Every decoding path works in them; the DOS program has no room for a
// second set.
#pragma once

#include <stdint.h>

struct DecoderBuffers {
    uint8_t* packed_buffer;    // 16,000 bytes of packed input (packed_input.h)
    uint16_t* literal_lookup;  // 4,096 entries (decoding_tables.h)
    uint16_t* small_lookup;    // 256
    uint8_t* window_buffer;    // 8,192: the window, and each chunk's output
    uint16_t* zero_branch;     // 1,019 tree nodes
    uint16_t* one_branch;      // 1,019
    uint8_t* literal_lengths;  // 510
    uint8_t* small_lengths;    // 19
    uint16_t* crc16_table;     // 256: the CRC-16 of each byte value
    // Only the first window_written bytes of window_buffer may hold
    // something other than blanks (window_blank, lh5_format.h): a stream's
    // start blanks no more than them, and each chunk, which the window
    // takes at its start, raises the count to its end.  A path or a test
    // that writes the window otherwise sets it to window_size.
    uint16_t window_written;
};

extern DecoderBuffers decoder;
