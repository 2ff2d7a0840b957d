// Fuzz target: a whole installer file, walked as the installer run walks it.
//
// The input is the installer's own file: a program image, and somewhere
// in its first 40,000 bytes (or not) the archive.  The harness locates the
// archive, walks up to entry_count records (an unsigned 16-bit count) and
// extracts every entry that read_entry_record accepts, alternately into a
// counting sink and with no target at all (and, where the host build has
// its fast decoding path, through each path in turn).  It checks what must
// hold whatever the bytes are:
//
//   - an entry whose length field is not its record's original_size is
//     damaged, and nothing is created or decoded for it;
//   - every other entry decodes to exactly that length, or is damaged
//     (its stream ran out) with whole chunks written before, and the
//     bytes written carry the CRC that the engine reports;
//   - a full disk is reported as a failed write that ends the entry with
//     the disk filled (the record's reserved bytes, which the installer
//     never reads in a plain record, set the room on the disk: 0 is
//     unlimited, else reserved[0] x 512 bytes; in a record of a file in a
//     folder reserved[0] is its kind, 2, and so 1,024 bytes);
//   - the packed input reads nothing behind the entry's packed data, and
//     never asks DOS for 0 bytes;
//   - the search buffer is released, every handle is closed again, no
//     screen cell lies off the screen.
//
// The decoder's time is linear in its output, so a length field of 128 KiB
// or more is cut down in the input before the engine reads it, and an input
// decodes at most 256 KiB in all and 64 entries: long outputs only make
// the fuzzer slow, not the engine wrong.  128 KiB still spans sixteen
// chunks and a whole block of 65,536 symbols.  A record whose size matched
// the length field before the cut is handed the cut length as its size.
#include <cstdint>
#include <cstdio>

#include "fuzz_platform.h"
#include "installer/archive.h"
#include "screen/progress_panel.h"
#include "tests/support/progress_record.h"
#include "unpack/decoding_paths.h"
#include "unpack/extract.h"
#include "unpack/lh5_format.h"

namespace {

constexpr uint32_t entry_length_mask = 0x1FFFF;  // below 128 KiB
constexpr uint32_t input_output_budget = 256 * 1024;
constexpr int16_t max_entries = 64;
constexpr uint32_t untouched = 0xDEADBEEF;

uint32_t get32(const std::vector<uint8_t>& bytes, uint32_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void put32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t position_of(FileHandle handle) { return seek_file(handle, 0, SeekOrigin::current); }

// Extracts one accepted entry and checks the outcome.  Returns the most
// bytes it may have decoded.
uint32_t extract_checked(int16_t number, const ArchiveEntry& record, uint32_t data_offset, uint32_t budget) {
    std::vector<uint8_t>& image = fuzz::installer_image();
    const uint32_t file_size = static_cast<uint32_t>(image.size());
    FUZZ_CHECK(record.packed_size >= 4);
    FUZZ_CHECK(data_offset + record.packed_size <= file_size - archive_trailer_size);

    uint32_t length = get32(image, data_offset);
    const bool matched = length == record.original_size;
    if (length > entry_length_mask) length &= entry_length_mask;
    if (length > budget) length = budget;
    put32(image, data_offset, length);
    const uint32_t original_size = matched ? length : record.original_size;
    const bool length_matches = length == original_size;

    show_entry_progress(number, record.name, archive_walk.entry_count);
    ProgressRecord progress_record;
    progress_record.bytes_done = untouched;
    fuzz::reset_counters();
    const uint32_t disk_space = record.reserved[0] == 0 ? 0xFFFFFFFFu : record.reserved[0] * 512u;
    fuzz::set_disk_space(disk_space);
    const bool to_file = number % 2 == 1;
    const DecoderPath path = number / 2 % 2 == 0 ? DecoderPath::fast : DecoderPath::plain;
    const ExtractProgress progress = progress_record.progress();
    const ExtractOutcome extracted =
        extract_entry_on(path, archive_walk.handle, to_file ? "C:\\DEST\\OUT.DAT" : nullptr, record.packed_size,
                         original_size, &progress);
    const ExtractResult result = extracted.result;
    const uint16_t running_crc = extracted.crc;

    const fuzz::Counters& c = fuzz::counters();
    FUZZ_CHECK(c.empty_reads == 0);
    FUZZ_CHECK(fuzz::open_handle_count() == 1);
    // The length field and the stream behind it, and nothing further.
    FUZZ_CHECK(position_of(archive_walk.handle) <= uint64_t{data_offset} + record.packed_size);
    const uint32_t done = progress_record.bytes_done == untouched ? 0 : progress_record.bytes_done;
    if (!length_matches) {
        FUZZ_CHECK(result == ExtractResult::damaged);
        FUZZ_CHECK(c.files_created == 0 && progress_record.bytes_done == untouched);
        FUZZ_CHECK(position_of(archive_walk.handle) == data_offset + 4);
    } else if (result == ExtractResult::ok) {
        FUZZ_CHECK(!to_file || length <= disk_space);
        FUZZ_CHECK(progress_record.bytes_done == (length == 0 ? untouched : length));
        if (to_file) FUZZ_CHECK(c.bytes_written == length);
    } else if (result == ExtractResult::write_failed) {
        // The chunk that filled the disk was the last one decoded.
        FUZZ_CHECK(to_file && length > disk_space);
        FUZZ_CHECK(c.bytes_written == disk_space);
        FUZZ_CHECK(done <= disk_space && disk_space - done < window_size);
    } else {
        FUZZ_CHECK(result == ExtractResult::damaged);
        FUZZ_CHECK(done % window_size == 0 && done < length);
        if (to_file) FUZZ_CHECK(c.bytes_written == done);
    }
    FUZZ_CHECK(c.files_created == (to_file && length_matches ? 1u : 0u));
    if (to_file) FUZZ_CHECK(c.written_crc == running_crc);

    if (fuzz::tracing())
        std::fprintf(stderr, "  entry %d %.12s: %u bytes, result %d, crc %04x, stored %04x\n", number, record.name,
                     length, static_cast<int>(result), running_crc, record.crc16);
    return length_matches ? length : 0;  // what it may have decoded
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs beyond what a DOS file position and the search can use only
    // cost time.
    if (size > 1u << 20) return 0;
    fuzz::load_installer(data, size);
    const std::vector<uint8_t>& image = fuzz::installer_image();
    const int blocks_before = fuzz::held_block_count();

    // A fresh run: these start at 0 in the program.
    archive_walk.entry_count = 0;
    archive_walk.handle = no_handle;
    archive_walk.file_length = 0;

    LocateResult located = locate_archive(fuzz::installer_path);
    FUZZ_CHECK(located != LocateResult::no_memory);
    FUZZ_CHECK(fuzz::held_block_count() == blocks_before);  // the search buffer is gone
    FUZZ_CHECK(fuzz::open_handle_count() == 1 && archive_walk.handle != no_handle);
    // The count is the two bytes in front of any padding left out; padding
    // is one value, 0x1A or 0x00, of at most 1,023 bytes, and only where
    // the archive was found.
    const uint64_t padding = size >= archive_trailer_size ? size - archive_walk.file_length : 0;
    if (size >= archive_trailer_size) {
        FUZZ_CHECK(archive_walk.file_length <= size);
        FUZZ_CHECK(padding <= max_padding);
        const std::size_t end = archive_walk.file_length;
        FUZZ_CHECK(end >= archive_trailer_size);
        FUZZ_CHECK(archive_walk.entry_count == (image[end - 2] | image[end - 1] << 8));
        for (std::size_t at = end; at < size; ++at) FUZZ_CHECK(image[at] == image[size - 1]);
        FUZZ_CHECK(padding == 0 ||
                   ((image[size - 1] == 0x1A || image[size - 1] == 0x00) && located == LocateResult::found));
    }
    if (fuzz::tracing())
        std::fprintf(stderr, "%zu bytes: %s, archive_walk.entry_count %u\n", size,
                     located == LocateResult::found ? "archive found" : "no archive", archive_walk.entry_count);

    if (located == LocateResult::found) {
        // As the run does once the search buffer is gone.  The window is
        // filled with a pattern that each entry's start must blank out.
        FUZZ_CHECK(prepare_extraction());
        for (uint16_t i = 0; i < window_size; ++i) decoder.window_buffer[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
        decoder.window_written = window_size;
        const uint32_t data_end = archive_walk.file_length - archive_trailer_size;
        const uint16_t count = archive_walk.entry_count;
        uint32_t budget = input_output_budget;
        for (int16_t number = 1; number <= count && number <= max_entries; ++number) {
            const uint32_t record_at = position_of(archive_walk.handle);
            ArchiveEntry record;
            uint32_t data_offset = 0;
            EntryStatus status = read_entry_record(&record, &data_offset);
            if (fuzz::tracing())
                std::fprintf(stderr, " record %d at %u: status %d\n", number, record_at, static_cast<int>(status));
            if (status == EntryStatus::record_cut_short) {
                FUZZ_CHECK(uint64_t{record_at} + sizeof(ArchiveEntry) > data_end);
                break;
            }
            FUZZ_CHECK(data_offset == record_at + sizeof(ArchiveEntry));
            if (status == EntryStatus::ok) {
                budget -= extract_checked(number, record, data_offset, budget);
            } else if (status == EntryStatus::data_cut_short) {
                FUZZ_CHECK(record.packed_size < 4 || uint64_t{data_offset} + record.packed_size > data_end);
            }
            advance_to_next_entry(record, data_offset);
            // A target beyond 4 GiB wraps as DOS's CX:DX does; the one
            // position DOS cannot report is refused and changes nothing.
            const uint32_t next = data_offset + record.packed_size;
            if (next != seek_failed) FUZZ_CHECK(position_of(archive_walk.handle) == next);
            // Padding is left out only where the records confirm the count
            // in front of it: they all read whole and end at that count.
            if (padding != 0) FUZZ_CHECK(status != EntryStatus::data_cut_short);
            if (padding != 0 && number == count) FUZZ_CHECK(next == data_end);
        }
        if (padding != 0 && count == 0) FUZZ_CHECK(position_of(archive_walk.handle) == data_end);
    }

    close_file(archive_walk.handle);
    archive_walk.handle = no_handle;
    FUZZ_CHECK(fuzz::open_handle_count() == 0);
    return 0;
}
