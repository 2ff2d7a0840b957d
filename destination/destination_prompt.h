// The destination prompt: the user names a drive and directory, missing
// directory levels are created, and a drive with too little free space is
// refused.  The accepted text becomes its drive's current directory and,
// ending in one backslash, the prefix of every target path.
#pragma once

#include <stdint.h>

// 1: destination (in installer_config) accepted, its directories exist,
// its drive has at least required_bytes free, and it ends in one
// backslash.  0: the user left with Esc (the text still gets its
// backslash).
int16_t choose_destination();
// 0 when every level of path exists as a directory or has been created;
// -1 when a drive piece names no drive, a level lies on A: or B:, a level
// cannot be created, or a file stands where a level should be.
int16_t make_path(const char* path);
// 0 when drive (1 = A:) is now the current drive, -1 otherwise.
int16_t select_drive(uint8_t drive);
// Free clusters x sectors per cluster x bytes per sector of the current
// drive: up to 48 bits.
uint64_t free_bytes_on_current_drive();
