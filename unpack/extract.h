// Extraction of one entry into one file, the CRC-16, and all memory of the
// decoder.
//
// An entry's packed data is a 4-byte little-endian length (the number of
// bytes it decodes to; it must repeat the record's original_size) followed
// by the -lh5- bit stream.  The record's packed_size counts the length field.
// The output is decoded in chunks of 8,192 bytes, the window size, and each
// chunk is written straight from the window buffer and folded into the CRC.
//
// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final XOR.
#pragma once

#include <stdint.h>

#include "platform/platform.h"
#include "unpack/decoder_buffers.h"

inline constexpr uint16_t extraction_memory_bytes = 38013;

// Obtains the nine decoder buffers once, in a fixed order, and fills the
// CRC table; later calls do nothing.  False when memory is lacking, in
// which case nothing is kept.
bool prepare_extraction();

enum class ExtractResult : uint8_t {
    ok,             // every decoded byte reached the file (or no file was asked for)
    create_failed,  // the target could not be created; nothing was decoded or written
    write_failed,   // a write failed or came up short (a full disk); the entry ended there
    no_memory,      // the decoder's buffers could not be obtained
    damaged,        // the length field is not original_size or cannot be read (no
                    // file is created), or the stream needs more bytes than it
                    // holds (the chunk that noticed it is not written)
};

struct ExtractOutcome {
    ExtractResult result;
    uint16_t crc;  // CRC-16 of every chunk handed to the file, whatever reached the disk
};

// What extraction tells whoever shows its progress, twice for each chunk
// it writes.  bytes_done counts the entry's bytes written so far.
enum class ExtractStep : uint8_t {
    writing,       // a chunk is decoded and about to be written
    written,       // the chunk went to the file; bytes_done counts it
    write_failed,  // the chunk's write failed or came up short
};
struct ExtractProgress {
    void (*report)(void* context, ExtractStep step, uint32_t bytes_done);
    void* context;
};

// Reads the packed data's length field at the current position of archive;
// when it repeats original_size, creates target_path (or cuts it to length
// 0), decodes the stream into it and closes it.  With a null target_path
// nothing is created and the entry is only decoded; with a null progress
// nothing is reported.  packed_size is the record's: the length field and
// the stream.  The input never reads past the packed data, and no entry
// writes more than original_size bytes.  The archive handle is left
// wherever the input's reads ended.  INSTALL.EXE decodes with the lean
// path, the host with the fast one (decoding_paths.h).
ExtractOutcome extract_entry(FileHandle archive, const char* target_path, uint32_t packed_size, uint32_t original_size,
                             const ExtractProgress* progress);

// The 256 remainders of CRC-16/ARC, one per byte value.
void fill_crc16_table(uint16_t* table);
uint16_t crc16_update(uint16_t crc, const uint8_t* bytes, uint16_t count);
