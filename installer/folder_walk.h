// Folders in the archive.  An archive that holds folders adds two kinds
// of record to the plain file records (docs/archive-format.md has the whole
// layout):
//
//   name[0]       0x5C, a backslash, which no plain name holds
//   name[1..12]   the folder's or file's own 8.3 name, NUL-padded (no
//                 NUL when it has all 12 characters)
//   reserved[0]   kind: 1 a folder, 2 a file in a folder
//   reserved[1]   level: a folder's depth below the destination (1 =
//                 directly in it); for a file, the depth of its folder
//   reserved[2..] zero
//
// A folder record has no packed data and sizes and CRC of 0.  The walk
// keeps the current folder path: a folder record of level d replaces
// everything from level d on with itself, a file record of level d lies in
// the path's first d levels.  A record that breaks these rules is damaged,
// and a damaged folder cuts the path before its level, so that no file
// that belongs in it is written anywhere else.
//
// A reader that knows only plain records meets a folder record as packed
// data cut short and a file record as a name that is no plain name: both
// are damage, and neither writes anything.
#pragma once

#include <stdint.h>

#include "installer/archive.h"

inline constexpr char tree_marker = '\\';
inline constexpr uint8_t tree_kind_folder = 1;
inline constexpr uint8_t tree_kind_file = 2;

// The longest target path, drive and all, that DOS creates: DOSBox 0.74
// refuses a file whose full path has more than 81 characters (DOSBox-X
// takes longer ones).
inline constexpr uint16_t longest_target_path = 81;
// Below the shortest destination, "C:\", an entry's path has room for 78
// characters, and so for at most 39 levels ("A\" each).
inline constexpr uint16_t longest_entry_path = longest_target_path - 3;
inline constexpr uint8_t deepest_level = 39;

// The current folder path: the folders' names, each followed by a
// backslash; level_end[d] is the length of its first d levels.
struct FolderPath {
    char text[longest_entry_path + 1];
    uint8_t level_end[deepest_level + 1];
    uint8_t depth;
};

extern FolderPath folder_path;

// The path is empty at the start of every walk.
void reset_folder_path();

bool is_tree_record(const ArchiveEntry& record);
bool is_folder_record(const ArchiveEntry& record);

// A tree record against the current path: true when it is sound, and a
// sound folder record then ends the path; a damaged folder record cuts it
// before its level.
bool take_tree_record(const ArchiveEntry& record);

// The entry's path below the destination, for a record that the walk has
// taken: its folders and its own name (a folder's without a backslash
// behind it), NUL-terminated in out, which has room for size bytes; the
// length written.
uint16_t entry_path(const ArchiveEntry& record, char* out, uint16_t size);

// The entry's own name, NUL-terminated within 13 bytes.
void entry_name(const ArchiveEntry& record, char* out);
