// Fuzz target: one -lh5- stream straight into extract_entry, without the
// archive around it, so that the mutations reach the decoder quickly.
//
// Input layout:
//   0   3  output length, little-endian; only its low 17 bits are used
//          (below 128 KiB: the decoder is linear in its output).  Bit 23
//          set: the record's original_size differs from the length, by an
//          XOR with bits 17..22 and 1
//   3   2  signed allowance adjustment: the packed_size handed to
//          extract_entry is 4 + stream bytes + this, at least 0, so the
//          allowance may end before the stream does (0 bits) or after
//          the file does (0xFF bytes)
//   5   1  bit 0 set: decode into a counting sink, else with no target;
//          bit 1 set: the stream is repeated to 16,000 bytes (bit 2 clear)
//          or 32,000 (bit 2 set) plus bits 3..7, so that short inputs
//          reach the refills of the 16,000-byte input buffer
//   6   -  the stream
//
// The packed data the engine reads is the length, as a 4-byte field, and
// the stream.  Checked: a length that is not the record's size, or packed
// data too short for the field, is damage before anything is created or
// decoded; otherwise the full length is produced, or the entry is damaged
// (the stream ran out or a read came up short) and ends with whole chunks
// written; the written bytes carry the reported CRC, and no read runs past
// the packed data.  Where the host build has its fast decoding path, the
// input is decoded by the plain, the fast and the lean path, each from a
// window holding other bytes, and they must agree on the result, every
// output byte, the CRC, every read of the file and the window left behind:
// a stream that reaches back before its start finds blanks there on every
// path, never what the window held.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_platform.h"
#include "screen/progress_panel.h"
#include "tests/support/progress_record.h"
#include "unpack/decoding_paths.h"
#include "unpack/extract.h"
#include "unpack/lh5_format.h"

namespace {

constexpr uint32_t untouched = 0xDEADBEEF;
constexpr size_t control_bytes = 6;

struct Outcome {
    ExtractResult result;
    uint16_t crc;
    uint32_t read_to;
    std::vector<fuzz::ReadRecord> reads;
    std::vector<uint8_t> output;
    std::vector<uint8_t> window;

    bool operator==(const Outcome&) const = default;
};

// Whether extract_entry began the stream (and so blanked the window): not
// for an entry refused on its length field.
bool stream_begun(uint32_t length, uint32_t original_size, uint32_t packed_size) {
    return packed_size >= 4 && length == original_size;
}

Outcome decode_once(DecoderPath path, uint32_t length, uint32_t original_size, uint32_t packed_size, bool to_file) {
    FileHandle handle = open_file(fuzz::installer_path);
    FUZZ_CHECK(handle != no_handle);
    ProgressRecord progress_record;
    progress_record.bytes_done = untouched;
    fuzz::reset_counters();
    fuzz::set_disk_space(0xFFFFFFFFu);
    const ExtractProgress progress = progress_record.progress();
    const ExtractOutcome extracted =
        extract_entry_on(path, handle, to_file ? "C:\\OUT.DAT" : nullptr, packed_size, original_size, &progress);
    const ExtractResult result = extracted.result;
    const uint16_t running_crc = extracted.crc;

    const fuzz::Counters& c = fuzz::counters();
    FUZZ_CHECK(c.empty_reads == 0);
    if (packed_size < 4 || length != original_size) {
        FUZZ_CHECK(result == ExtractResult::damaged);
        FUZZ_CHECK(c.files_created == 0);
        FUZZ_CHECK(progress_record.bytes_done == untouched);
        FUZZ_CHECK(seek_file(handle, 0, SeekOrigin::current) <= 4);
    } else if (result == ExtractResult::ok) {
        FUZZ_CHECK(progress_record.bytes_done == (length == 0 ? untouched : length));
        if (to_file) FUZZ_CHECK(c.bytes_written == length);
    } else {
        FUZZ_CHECK(result == ExtractResult::damaged);
        FUZZ_CHECK(length != 0);
        const uint32_t done = progress_record.bytes_done == untouched ? 0 : progress_record.bytes_done;
        FUZZ_CHECK(done % window_size == 0 && done < length);
        if (to_file) FUZZ_CHECK(c.bytes_written == done);
    }
    if (to_file) FUZZ_CHECK(c.written_crc == running_crc);
    Outcome outcome{result,
                    running_crc,
                    seek_file(handle, 0, SeekOrigin::current),
                    fuzz::reads(),
                    fuzz::written(),
                    std::vector<uint8_t>(decoder.window_buffer, decoder.window_buffer + window_size)};
    FUZZ_CHECK(outcome.read_to <= packed_size);
    close_file(handle);
    FUZZ_CHECK(fuzz::open_handle_count() == 0);
    return outcome;
}

// What the window holds before an entry begins, different for each
// decoding: the entry must not see it.
void fill_window(uint8_t pattern) {
    for (uint16_t i = 0; i < window_size; ++i)
        decoder.window_buffer[i] = static_cast<uint8_t>((i * 37 + (i >> 8)) ^ pattern);
    decoder.window_written = window_size;
}

// A faster path must end as the plain one does, to the last byte and read.
// The window of an entry refused before its stream began still holds the
// different bytes each path was given; of any other, the same.
void check_same(const char* path, const Outcome& got, const Outcome& plain, bool begun) {
    if (!(got == plain) && (begun || got.window == plain.window))
        std::fprintf(stderr, "the %s path differs from the plain one\n", path);
    FUZZ_CHECK(got.result == plain.result);
    FUZZ_CHECK(got.crc == plain.crc);
    FUZZ_CHECK(got.output == plain.output);
    FUZZ_CHECK(got.reads == plain.reads);
    FUZZ_CHECK(got.read_to == plain.read_to);
    if (begun) FUZZ_CHECK(got.window == plain.window);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < control_bytes || size > 1u << 20) return 0;
    const uint32_t length = (data[0] | data[1] << 8 | data[2] << 16) & 0x1FFFF;
    const uint32_t original_size = data[2] & 0x80 ? length ^ ((data[2] >> 1 & 0x3F) | 1u) : length;
    const int16_t adjust = static_cast<int16_t>(data[3] | data[4] << 8);
    const bool to_file = data[5] & 1;
    const uint8_t* stream = data + control_bytes;
    const size_t given = size - control_bytes;
    size_t stream_bytes = given;
    if (data[5] & 2) {
        size_t repeated = (data[5] & 4 ? 32000 : 16000) + (data[5] >> 3);
        if (repeated > stream_bytes) stream_bytes = repeated;
    }

    std::vector<uint8_t> file(4 + stream_bytes, 0xFF);
    for (int i = 0; i < 4; ++i) file[i] = static_cast<uint8_t>(length >> (8 * i));
    if (given != 0)
        for (size_t i = 0; i < stream_bytes; ++i) file[4 + i] = stream[i % given];
    fuzz::load_installer(file.data(), file.size());

    const int64_t wanted = int64_t{4} + static_cast<int64_t>(stream_bytes) + adjust;
    const uint32_t packed_size = wanted < 0 ? 0 : static_cast<uint32_t>(wanted);

    FUZZ_CHECK(prepare_extraction());
    fill_window(0x00);
    const Outcome plain = decode_once(DecoderPath::plain, length, original_size, packed_size, to_file);
    fill_window(0x5A);
    const Outcome fast = decode_once(DecoderPath::fast, length, original_size, packed_size, to_file);
    const bool begun = stream_begun(length, original_size, packed_size);
    check_same("fast", fast, plain, begun);
    fill_window(0xC3);
    const Outcome lean = decode_once(DecoderPath::lean, length, original_size, packed_size, to_file);
    check_same("lean", lean, plain, begun);
    if (fuzz::tracing())
        std::fprintf(stderr, "%u bytes (record %u) from %zu stream bytes, packed_size %u, read to %u: %s, crc %04x\n",
                     length, original_size, stream_bytes, packed_size, plain.read_to,
                     plain.result == ExtractResult::ok ? "ok" : "damaged", plain.crc);
    return 0;
}
