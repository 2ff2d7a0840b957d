// What an archive takes on a drive, and the longest path it makes, found
// by one walk over its records before the destination prompt.
//
// The space, on a drive of clusters of c bytes:
//
//   need(c) = 16,384
//           + each file's size, rounded up to a multiple of c
//           + one cluster for each folder (its . and .. and first entries)
//           + 32 bytes for each file and folder that lies in a folder,
//             all together rounded up to a multiple of c
//
// saturated at 2,147,483,647: a little more than the folders take, never
// less.  dosfx build --required auto stores
// need(4,096), the count for a FAT16 disk of up to 256 MB; an installer
// whose required_bytes is exactly that (and not marked fixed) counts
// again with the cluster size of the drive the user chose.
#pragma once

#include <stdint.h>

inline constexpr uint32_t space_margin = 16384;
inline constexpr uint32_t build_time_cluster = 4096;
inline constexpr int32_t most_required = 2147483647;

struct ArchiveSurvey {
    uint32_t need;          // need(cluster_bytes)
    uint16_t longest_path;  // the longest entry path below the destination
    uint16_t folders;       // sound folder records
};

// Walks every record of the located archive from the first and goes back
// to it.  A record that the walk would find damaged counts for nothing; a
// walk that meets an archive cut short stops there.  With stamp_below (the
// accepted destination, ending in its backslash) it also gives each folder
// below it its record's date and time, where DOS can date a folder.
// Without measure_paths (and stamp_below) the paths are not made, and
// longest_path stays 0: a walk for the space alone.
ArchiveSurvey survey_archive(uint32_t cluster_bytes, const char* stamp_below = nullptr, bool measure_paths = true);

// value rounded up to a multiple of cluster_bytes (nonzero), saturated at
// most_required.
uint32_t round_to_cluster(uint32_t value, uint32_t cluster_bytes);
