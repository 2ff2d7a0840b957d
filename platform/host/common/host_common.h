// What the shared host file services offer the two host backends
// (platform/host and platform/sim) beyond platform.h and host_platform.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/common/dos_path.h"
#include "platform/platform.h"

namespace host::detail {

// --- drives -----------------------------------------------------------------

// Where a DOS path leads on the host once its names have been looked up.
struct HostLocation {
    enum class Outcome : uint8_t {
        found,          // every name exists inside the drive
        final_missing,  // all but the last exist, as directories; the last is absent
        missing,        // an earlier level is absent or no directory
        escapes,        // a symbolic link on the way leads outside the drive (or nowhere)
        no_drive,       // invalid path, or a drive that is not mapped
    };
    Outcome outcome = Outcome::no_drive;
    // The object (found) or the path to create it under (final_missing), with
    // every link resolved; what the file operations use.
    std::string real;
    // The path below the root as the drive was mapped, with the names as they
    // are on disk where they exist and as given beyond: what host_path_of shows.
    std::string shown;
    DosLocation dos;
    // The names from the root as they are on disk (found only).
    NameChain disk_names;
    // The last name's own entry, its link (if it is one) not followed: the
    // directory that holds it (every link resolved) and the name as on disk
    // (found) or as given (final_missing).  What a rename replaces.
    std::string entry;
};

HostLocation locate(const char* dos_path);

// Whether a mapped drive (0 = A:) was made read-only.
bool drive_is_read_only(int drive);

// The notes of host::look_up_target (host_platform.h): note_free_targets
// starts (on) or stops taking them, and forgets those taken.
// take_free_target hands over and forgets the host path noted for
// dos_path, if one is, on a drive that may be written.
void note_free_targets(bool on);
bool take_free_target(const char* dos_path, std::string& host_path);

// Records why a file service failed, for host::last_file_error.
void set_last_error(std::string why);
void set_last_error_from_errno(int error_number);

// The root of a mapped drive (0 = A:) as resolved at mapping time; empty if
// the drive is not mapped.
std::string drive_root(int drive);
int current_drive_index();

// Runs body and turns anything it throws into fallback: the platform
// services are called from code built without exceptions, so nothing may
// unwind into it (a lack of memory for a path string is the only source).
template <typename Result, typename Body>
Result without_exceptions(Result fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// --- files ------------------------------------------------------------------

void close_all_handles();

// --- free space -------------------------------------------------------------

// The three answers of INT 21h function 36h for a number of free bytes.
// Bytes per sector is always 512.  Sectors per cluster is the smallest power
// of two from 1 to 128 for which the free clusters fit in 16 bits, which
// keeps the rounding (always down: never more than there is) below one
// cluster.  Past 65,535 clusters of 128 sectors, 4,294,901,760 bytes, the
// free clusters stay at 65,535.  128 sectors per cluster is the largest that
// DOS's own FAT clusters reach (64 KiB), and the cap lies above every value
// of a signed 32-bit byte requirement, so a large host disk never refuses one.
DiskFreeSpace disk_free_space_from_bytes(uint64_t free_bytes);

// The host's answer for a drive as function 36h numbers it (0 = current,
// 1 = A:): statvfs of the drive's root, the space available to unprivileged
// users.  False for an unmapped drive.
bool host_disk_free_space(uint8_t drive, DiskFreeSpace* answer);

// --- screen cells -----------------------------------------------------------

void store_cell(uint16_t byte_offset, uint8_t character, uint8_t attribute);
// Blanks every cell: a space in light grey on black (attribute 7).
void blank_cells();
uint16_t load_cell(uint16_t byte_offset);
uint8_t* cell_bytes();

// The BIOS cursor of page 0: shape and 0-based position.
BiosCursor& cursor_state();
// The BIOS video mode and its columns (INT 10h AH=0Fh), and every mode
// set (AH=00h) since the list was last cleared.
VideoMode& video_mode_state();
std::vector<uint8_t>& video_modes_set();
// Screen copies are kept in a table; releases free their slot.
void release_all_screen_copies();
// Called after cells changed behind put_cell's back (a restored copy);
// each backend defines it.
void cells_changed();

}  // namespace host::detail
