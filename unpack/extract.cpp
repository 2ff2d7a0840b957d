#include "unpack/extract.h"

#include <stddef.h>

#include "unpack/block_decoder.h"
#include "unpack/decoding_tables.h"
#include "unpack/packed_input.h"
#ifdef DOSFX_FAST_DECODER
#include "unpack/fast_decoder.h"
#endif
#if !defined(DOSFX_PLAIN_DECODER)
#include "unpack/lean_decoder.h"
#endif

DecoderBuffers decoder = {};
#ifdef DOSFX_FAST_DECODER
DecoderSwitches decoder_switches = {true, false};
#endif

namespace {

#ifdef DOSFX_FAST_DECODER
bool decoding_fast = false;  // the current entry goes through unpack/fast_decoder.h
bool decoding_lean = false;  // the current entry goes through unpack/lean_decoder.h
#elif !defined(DOSFX_PLAIN_DECODER)
constexpr bool decoding_lean = true;  // the DOS program's path
#endif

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

// The host build may decode through the fast path or the lean one, which
// give the same bytes, CRC, reads and verdict on the stream as the plain
// one; the DOS program has only the lean path (or, built with
// DOSFX_PLAIN_DECODER for comparisons, only the plain one).
void start_stream(FileHandle archive, uint32_t stream_size) {
#ifdef DOSFX_FAST_DECODER
    decoding_fast = decoder_switches.fast;
    decoding_lean = !decoding_fast && decoder_switches.lean;
    if (decoding_fast) {
        fast_begin_stream(archive, stream_size);
        return;
    }
#endif
#if !defined(DOSFX_PLAIN_DECODER)
    if (decoding_lean) {
        lean_begin_stream(archive, stream_size);
        return;
    }
#endif
    (void)archive;
    (void)stream_size;
    begin_stream();
}

void decode_next_chunk(uint16_t n) {
#ifdef DOSFX_FAST_DECODER
    if (decoding_fast) {
        fast_decode_chunk(n, decoder.window_buffer);
        return;
    }
#endif
#if !defined(DOSFX_PLAIN_DECODER)
    if (decoding_lean) {
        lean_decode_chunk(n, decoder.window_buffer);
        return;
    }
#endif
    decode_chunk(n, decoder.window_buffer);
}

bool stream_failed() {
#ifdef DOSFX_FAST_DECODER
    if (decoding_fast) return fast_stream_failed();
#endif
#if !defined(DOSFX_PLAIN_DECODER)
    if (decoding_lean) return lean_stream_overrun();
#endif
    return packed_input.failed;
}

uint16_t fold_crc(uint16_t crc, const uint8_t* bytes, uint16_t count) {
#ifdef DOSFX_FAST_DECODER
    if (decoding_fast) return fast_crc16_update(crc, bytes, count);
#endif
#if !defined(DOSFX_PLAIN_DECODER)
    if (decoding_lean) return lean_crc16_update(crc, bytes, count);
#endif
    return crc16_update(crc, bytes, count);
}

}  // namespace

bool prepare_extraction() {
    if (decoder.literal_lookup != nullptr) return true;
    for (uint16_t i = 0; i < sizeof(buffer_specs) / sizeof(buffer_specs[0]); ++i) {
        void* block = obtain_block(buffer_specs[i].bytes);
        if (block == nullptr) {
            while (i > 0) {
                --i;
                release_block(buffer_slot(i));
                buffer_slot(i) = nullptr;
            }
            return false;
        }
        buffer_slot(i) = block;
    }
    fill_crc16_table(decoder.crc16_table);
    return true;
}

void fill_crc16_table(uint16_t* table) {
    for (uint16_t i = 0; i < 256; ++i) {
        uint16_t r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0xA001) : r >> 1;
        table[i] = r;
    }
}

uint16_t crc16_update(uint16_t crc, const uint8_t* bytes, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) crc = decoder.crc16_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

namespace {

void report_nothing(void*, ExtractStep, uint32_t) {}
const ExtractProgress no_progress = {report_nothing, nullptr};

}  // namespace

ExtractOutcome extract_entry(FileHandle archive, const char* target_path, uint32_t packed_size, uint32_t original_size,
                             const ExtractProgress* progress) {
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

    const uint32_t stream_size = packed_size - 4;
    open_packed_input(archive, stream_size);
    start_stream(archive, stream_size);
    uint32_t done = 0;
    uint16_t crc = 0;
    ExtractResult result = ExtractResult::ok;
    // A chunk that needed more than the stream holds is damage: it is not
    // written, and nothing more of the entry is decoded.  A write that
    // fails ends the entry too; the next one would fail as well.
    while (done != length) {
        const uint32_t left = length - done;
        const uint16_t n = left > window_size ? window_size : static_cast<uint16_t>(left);
        decode_next_chunk(n);
        if (stream_failed()) {
            result = ExtractResult::damaged;
            break;
        }
        progress->report(progress->context, ExtractStep::writing, done);
        const bool written = output == no_handle || write_bytes(output, decoder.window_buffer, n) == n;
        crc = fold_crc(crc, decoder.window_buffer, n);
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
