// The destination prompt: the user names a drive and directory, missing
// directory levels are created, and a drive that is not ready or has too
// little free space is refused.  The accepted text becomes its drive's
// current directory and, ending in one backslash, the prefix of every
// target path.  Esc leaves the drive that was current at the start
// current again, and its current directory as it was.
#pragma once

#include <stdint.h>

// The destination text lives in a field of 75 bytes: at most
// destination_limit characters, the backslash the prompt appends, the NUL.
inline constexpr uint16_t destination_field_size = 75;
inline constexpr uint16_t destination_limit = 73;

// text: the default destination on the way in (NUL-terminated within its
// destination_field_size bytes), the answer on the way out.  True: the
// destination is accepted, its directories exist, its drive answers the
// free-space call and has at least required_bytes free (a requirement of 0
// or less never refuses), and it ends in one backslash.  False: the user left with Esc (the text still
// gets its backslash).
//
// checks, when given, adds what the archive asks of the destination: a
// destination that would make the longest target path longer than DOS
// creates is refused before anything is made, and an archive that counts
// its space on the drive's own clusters replaces required_bytes.
struct DestinationChecks {
    // The longest path of an entry below the destination.
    uint16_t longest_entry_path;
    // The longest full target path, drive and all, that may be made.
    uint16_t longest_target_path;
    // Null: required_bytes holds.  Else the bytes needed on a drive whose
    // clusters have cluster_bytes.
    uint32_t (*space_on_clusters)(uint32_t cluster_bytes);
};
bool choose_destination(char* text, int32_t required_bytes, const DestinationChecks* checks = nullptr);
// True when every level of path exists as a directory or has been created;
// false when a drive piece names no drive, a level lies on A: or B:, a
// level cannot be created, or a file stands where a level should be.
bool make_path(const char* path);
// True when drive (1 = A:) is now the current drive.
bool switch_to_drive(uint8_t drive);
// Free clusters x sectors per cluster x bytes per sector of the current
// drive: up to 48 bits.  False where DOS answers AX = FFFFh: a drive that
// is not ready (no disk in it) or invalid.
bool free_bytes_on_current_drive(uint64_t* bytes);
// Sectors per cluster x bytes per sector of the current drive.
uint32_t cluster_bytes_of_current_drive();
