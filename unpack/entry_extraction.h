// extract_entry's steps, written once over a decoding path.  A path is a
// struct with static members:
//   void begin(FileHandle archive, uint32_t stream_size)
//                        the entry's input opened and its stream begun
//   void decode(uint16_t n, uint8_t* buffer)
//                        the next n bytes (1..8,192) into window_buffer
//   bool failed()        the stream has needed bytes it does not have
//   uint16_t crc16(uint16_t crc, const uint8_t* bytes, uint16_t count)
// INSTALL.EXE instantiates it once, for the lean path (lean_entry.cpp); the
// host for each of its paths (decoding_paths.cpp).
#pragma once

#include <stdint.h>

#include "unpack/extract.h"
#include "unpack/lh5_format.h"

inline void report_no_progress(void*, ExtractStep, uint32_t) {}

template <class Path>
ExtractOutcome extract_entry_with(FileHandle archive, const char* target_path, uint32_t packed_size,
                                  uint32_t original_size, const ExtractProgress* progress) {
    static const ExtractProgress no_progress = {report_no_progress, nullptr};
    if (progress == nullptr) progress = &no_progress;
    if (!prepare_extraction()) return {ExtractResult::no_memory, 0};

    // The length field is read straight from the file, past the buffer.  It
    // must arrive whole, lie within the packed data and repeat the record's
    // size before anything is created: the record's size is the most an
    // entry may ever write.
    uint8_t length_field[4];
    if (packed_size < 4 || read_bytes(archive, length_field, 4) != 4) return {ExtractResult::damaged, 0};
    const uint32_t length = static_cast<uint32_t>(length_field[0]) | static_cast<uint32_t>(length_field[1]) << 8 |
                            static_cast<uint32_t>(length_field[2]) << 16 | static_cast<uint32_t>(length_field[3]) << 24;
    if (length != original_size) return {ExtractResult::damaged, 0};

    // A target that cannot be created ends the entry at once: nothing is
    // decoded for a file that would never receive it.
    const FileHandle output = target_path != nullptr ? create_file(target_path) : no_handle;
    if (target_path != nullptr && output == no_handle) return {ExtractResult::create_failed, 0};

    Path::begin(archive, packed_size - 4);
    uint32_t done = 0;
    uint16_t crc = 0;
    ExtractResult result = ExtractResult::ok;
    // A chunk that needed more than the stream holds is damage: it is not
    // written, and nothing more of the entry is decoded.  A write that
    // fails ends the entry too; the next one would fail as well.
    while (done != length) {
        const uint32_t left = length - done;
        const uint16_t n = left > window_size ? window_size : static_cast<uint16_t>(left);
        Path::decode(n, decoder.window_buffer);
        if (Path::failed()) {
            result = ExtractResult::damaged;
            break;
        }
        progress->report(progress->context, ExtractStep::writing, done);
        const bool written = output == no_handle || write_bytes(output, decoder.window_buffer, n) == n;
        crc = Path::crc16(crc, decoder.window_buffer, n);
        if (!written) {
            progress->report(progress->context, ExtractStep::write_failed, done);
            result = ExtractResult::write_failed;
            break;
        }
        done += n;
        progress->report(progress->context, ExtractStep::written, done);
    }
    if (output != no_handle) close_file(output);
    return {result, crc};
}
