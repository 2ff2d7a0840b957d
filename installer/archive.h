// The archive that the building tool appends to the installer's program
// image, and how the installer finds and walks it in its own file.
//
//   program image            any size; the signature must end within the
//                            first 40,000 bytes of the file
//   archive_header   12      archive_signature (01 56 51 58 01) and seven
//                            bytes of the building tool's, never read
//   per entry   39 + packed  an ArchiveEntry, then packed_size bytes of
//                            packed data (a 4-byte length, then -lh5-);
//                            a folder's record has none (folder_walk.h)
//   trailer           2      entry_count, the last two bytes of the file
//
// All integers are little-endian.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// One record in front of each file's packed data, 39 bytes.
struct ArchiveEntry {
    char name[13];           // DOS 8.3 name, upper case, NUL-padded
    uint16_t file_time;      // DOS packed: hours<<11 | minutes<<5 | seconds/2
    uint16_t file_date;      // DOS packed: (year-1980)<<9 | month<<5 | day
    uint32_t original_size;  // bytes after extraction
    uint32_t packed_size;    // bytes of packed data behind this record
    uint16_t crc16;          // CRC-16/ARC of the extracted bytes
    uint8_t reserved[12];    // zero
} __attribute__((packed));

static_assert(sizeof(ArchiveEntry) == 39);

inline constexpr uint16_t archive_header_size = 12;
inline constexpr uint16_t archive_trailer_size = 2;
inline constexpr uint16_t search_window = 40000;
inline constexpr uint8_t archive_signature_length = 5;

// The archive being walked, as locate_archive finds it.
struct ArchiveWalk {
    // The count from the trailer, unsigned (0 to 65,535 entries; a count
    // beyond the records that the archive holds shows as a record cut
    // short).
    uint16_t entry_count;
    // The handle on the installer's own file, which the walk moves on
    // from record to record.
    FileHandle handle;
    // The file's length, which lets the walk tell a record or packed data
    // that the file cuts short; without the padding, when there is some
    // (the rest of the file is that padding).
    uint32_t file_length;
    // Where the first record begins, for a walk that starts again.
    uint32_t first_record;
};

extern ArchiveWalk archive_walk;

// What find_signature returns when the signature is not there.  The
// search window is shorter, so no offset takes this value.
inline constexpr uint16_t no_signature = 0xFFFF;
static_assert(search_window < no_signature);

// The offset of the first occurrence of the signature (length taken up to
// its NUL) in the count bytes of buffer, or no_signature when there is
// none.  An occurrence counts only where the whole signature lies within
// the bytes.
uint16_t find_signature(const char* signature, const uint8_t* buffer, uint16_t count);

enum class LocateResult : uint8_t {
    found,       // archive_walk.handle open at the first record
    no_archive,  // no signature in the window; archive_walk.handle may be open
    no_memory,   // the 40,000-byte search buffer could not be obtained
};

// The most padding that is looked for: XMODEM and the BBS protocols fill
// a file's last block of up to 1,024 bytes, so at least one byte of it is
// the file's own.
inline constexpr uint16_t max_padding = 1023;

// Reads entry_count from the last two bytes of the own file, opens the
// walk's handle, searches the first 40,000 bytes for the signature
// through a buffer obtained and released here, and moves the handle to
// the first ArchiveEntry.
//
// A file that ends in 0x1A or 0x00 may have been padded to a transfer
// block with one of these values.  When the count from its last two bytes
// is not the one that a walk of the records confirms (the records end where those two bytes
// begin), but for some run of padding bytes at the very end the walk
// confirms exactly the count in the two bytes in front of it, the
// archive is taken to end there: entry_count and file_length leave the
// padding out.  Anything less exact is left
// as it is, for the walk to find as damage.
LocateResult locate_archive(const char* own_path);

// What reading one record told about the entry behind it.
enum class EntryStatus : uint8_t {
    ok,
    record_cut_short,  // fewer than 39 bytes left for the record
    data_cut_short,    // packed_size runs past the trailer
    bad_name,          // not a plain DOS 8.3 name (see dos_name.h), nor a sound tree record
    folder,            // a sound folder record (folder_walk.h), now the current folder
};

// One step of the walk: reads the next 39-byte record from the walk's handle
// into record and the position of its packed data into data_offset.  The
// caller moves on with advance_to_next_entry, whatever it did with the
// packed data, by one absolute seek.
EntryStatus read_entry_record(ArchiveEntry* record, uint32_t* data_offset);
// Returns the position reached, the next record's (seek_failed when the
// seek fails).
uint32_t advance_to_next_entry(const ArchiveEntry& record, uint32_t data_offset);
// Back to the first record, with an empty folder path.
void rewind_walk();
