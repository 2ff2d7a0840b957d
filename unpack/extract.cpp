#include "unpack/extract.h"

#include "screen/progress_panel.h"
#include "unpack/block_decoder.h"
#include "unpack/decoding_tables.h"
#include "unpack/packed_input.h"
#ifdef DOSFX_FAST_DECODER
#include "unpack/fast_decoder.h"
#endif
#if !defined(DOSFX_PLAIN_DECODER)
#include "unpack/lean_decoder.h"
#endif

uint16_t* crc16_table = nullptr;
uint16_t running_crc = 0;
uint32_t entry_bytes_done = 0;

namespace {

uint32_t bytes_to_decode = 0;
FileHandle output_handle = no_handle;
uint8_t activity_counter = 0;
bool write_failed = false;
#ifdef DOSFX_FAST_DECODER
bool decoding_fast = false;  // the current entry goes through unpack/fast_decoder.h
bool decoding_lean = false;  // the current entry goes through unpack/lean_decoder.h
#elif !defined(DOSFX_PLAIN_DECODER)
constexpr bool decoding_lean = true;  // the DOS program's path
#endif

struct BufferSpec {
    void** slot;
    uint16_t bytes;
};

// The order in which the buffers are obtained, 38,013 bytes in all.
const BufferSpec buffer_specs[] = {
    {reinterpret_cast<void**>(&packed_buffer), packed_buffer_size},
    {reinterpret_cast<void**>(&literal_lookup), 4096 * 2},
    {reinterpret_cast<void**>(&small_lookup), 256 * 2},
    {reinterpret_cast<void**>(&window_buffer), window_size},
    {reinterpret_cast<void**>(&zero_branch), node_entries * 2},
    {reinterpret_cast<void**>(&one_branch), node_entries * 2},
    {reinterpret_cast<void**>(&literal_lengths), literal_symbols},
    {reinterpret_cast<void**>(&small_lengths), code_length_symbols},
    {reinterpret_cast<void**>(&crc16_table), 256 * 2},
};

static_assert(packed_buffer_size + 4096 * 2 + 256 * 2 + window_size + node_entries * 2 * 2 +
                      literal_symbols + code_length_symbols + 256 * 2 ==
                  extraction_memory_bytes);

// The host build may decode through the fast path or the lean one, which
// give the same bytes, CRC, reads and verdict on the stream as the plain
// one; the DOS program has only the lean path (or, built with
// DOSFX_PLAIN_DECODER for comparisons, only the plain one).
void start_stream(FileHandle archive, uint32_t stream_size) {
#ifdef DOSFX_FAST_DECODER
    decoding_fast = fast_decoder_enabled;
    decoding_lean = !decoding_fast && lean_decoder_enabled;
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
        fast_decode_chunk(n, window_buffer);
        return;
    }
#endif
#if !defined(DOSFX_PLAIN_DECODER)
    if (decoding_lean) {
        lean_decode_chunk(n, window_buffer);
        return;
    }
#endif
    decode_chunk(n, window_buffer);
}

bool stream_failed() {
#ifdef DOSFX_FAST_DECODER
    if (decoding_fast) return fast_stream_failed();
#endif
#if !defined(DOSFX_PLAIN_DECODER)
    if (decoding_lean) return lean_stream_overrun();
#endif
    return packed_input_failed;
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

void write_chunk(FileHandle handle, uint16_t n, const uint8_t* buffer) {
    // Every fourth chunk of an entry shows the second activity text while
    // it is written.
    if (activity_counter == 3) {
        show_activity(2);
        activity_counter = 0;
    } else {
        ++activity_counter;
    }
    if (handle != no_handle && write_bytes(handle, buffer, n) != n) write_failed = true;
    running_crc = fold_crc(running_crc, buffer, n);
    show_activity(1);
}

}  // namespace

bool prepare_extraction() {
    if (literal_lookup != nullptr) return true;
    for (uint16_t i = 0; i < sizeof(buffer_specs) / sizeof(buffer_specs[0]); ++i) {
        void* block = obtain_block(buffer_specs[i].bytes);
        if (block == nullptr) {
            while (i > 0) {
                --i;
                release_block(*buffer_specs[i].slot);
                *buffer_specs[i].slot = nullptr;
            }
            return false;
        }
        *buffer_specs[i].slot = block;
    }
    for (uint16_t i = 0; i < 256; ++i) {
        uint16_t r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0xA001) : r >> 1;
        crc16_table[i] = r;
    }
    return true;
}

uint16_t crc16_update(uint16_t crc, const uint8_t* bytes, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) crc = crc16_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

ExtractResult extract_entry(FileHandle archive, const char* target_path, uint32_t packed_size,
                            uint32_t original_size) {
    if (!prepare_extraction()) return ExtractResult::no_memory;
    activity_counter = 0;
    write_failed = false;
    running_crc = 0;
    show_activity(1);

    // The length field is read straight from the file, past the buffer.  It
    // must arrive whole, lie within the packed data and repeat the record's
    // size before anything is created: the record's size is the most an
    // entry may ever write.
    uint8_t length_field[4];
    if (packed_size < 4 || read_bytes(archive, length_field, 4) != 4) return ExtractResult::damaged;
    bytes_to_decode = static_cast<uint32_t>(length_field[0]) | static_cast<uint32_t>(length_field[1]) << 8 |
                      static_cast<uint32_t>(length_field[2]) << 16 | static_cast<uint32_t>(length_field[3]) << 24;
    if (bytes_to_decode != original_size) {
        bytes_to_decode = 0;
        return ExtractResult::damaged;
    }

    output_handle = target_path != nullptr ? create_file(target_path) : no_handle;
    bool create_failed = target_path != nullptr && output_handle == no_handle;

    const uint32_t stream_size = packed_size - 4;
    open_packed_input(archive, stream_size);
    start_stream(archive, stream_size);
    const uint32_t total = bytes_to_decode;
    bool damaged = false;
    // A chunk that needed more than the stream holds is damage: it is not
    // written, and nothing more of the entry is decoded.  A write that
    // fails ends the entry too; the next one would fail as well.
    while (bytes_to_decode != 0) {
        uint16_t n = bytes_to_decode > window_size ? window_size : static_cast<uint16_t>(bytes_to_decode);
        decode_next_chunk(n);
        if (stream_failed()) {
            damaged = true;
            break;
        }
        write_chunk(output_handle, n, window_buffer);
        if (write_failed) break;
        bytes_to_decode -= n;
        entry_bytes_done = total - bytes_to_decode;
        update_progress();
    }
    bytes_to_decode = 0;
    if (output_handle != no_handle) close_file(output_handle);
    output_handle = no_handle;

    if (damaged) return ExtractResult::damaged;
    if (write_failed) return ExtractResult::write_failed;
    if (create_failed) return ExtractResult::create_failed;
    return ExtractResult::ok;
}
