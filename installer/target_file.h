// Writing one entry's file so that nothing the user has is lost.
//
// A new file (nothing of its name was there) is written in place, as it
// decodes; a damaged entry leaves its damaged bytes there, reported.  A
// file that is already there survives unless the entry decodes with the
// right CRC-16:
//
//   1. The entry is decoded into INSTALL$.TMP in the same directory; once
//      its CRC matches, the old file is deleted (INT 21h 41h) and the new
//      one renamed to its name (56h).  A damaged entry leaves the old file
//      as it was.
//   2. Where no second copy fits (a full disk, a full root directory), or
//      that name is taken, the entry is decoded without a target first and
//      its CRC checked; only then is the old file deleted and the new one
//      written, and only if it fits in the clusters that the old one and
//      the free space hold together.
//
// A file that cannot be written whole (a full disk) does not stay behind.
#pragma once

#include <stdint.h>

#include "installer/archive.h"
#include "unpack/extract.h"

// A path in the destination: the accepted destination text (ending in its
// backslash) and a name of at most name_room characters, or up to its NUL.
// The longest, a 74-character destination and a 12-character name, fits
// with its NUL.
inline constexpr uint16_t destination_path_size = 128;
void build_destination_path(char* path, const char* name, uint16_t name_room);

// What became of an entry's target.
enum class TargetOutcome : uint8_t {
    written,          // the file holds the entry, CRC and all
    written_damaged,  // a new file holds the entry's damaged bytes
    damaged,          // the entry is damaged and nothing was written: what was there stays as it was
    not_replaced,     // what is there (a read-only file, a directory) cannot be replaced, and stays
    write_failed,     // the disk is full or write-protected: no part of the entry's file stays
                      // behind, and what was there stays as it was unless the new file was
                      // found to fit in its place and still could not be written there
};

// Where the entry is: its record and the position of its packed data in
// the archive.  The archive handle is left anywhere.
struct TargetEntry {
    const ArchiveEntry* record;
    uint32_t data_offset;
};

// path: destination and name.  existing: what get_file_attributes found
// there, with its attributes; false when nothing is there.  progress
// hears of every chunk written; a pass that only checks the CRC reports
// nothing, so that no byte shows as written that was not.
TargetOutcome write_target(const TargetEntry& entry, const char* path, bool existing, uint16_t attributes,
                           const ExtractProgress* progress);
