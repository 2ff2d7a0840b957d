/*
 * Counts the disk space an archive takes at a given cluster size, in one walk over its records
 * that can also measure paths and date folders. The walk's state is shared, so a survey must not
 * run inside another walk.
 */
#include "installer/space_needed.h"

#include "installer/archive.h"
#include "installer/folder_walk.h"
#include "platform/platform.h"

namespace {

uint32_t add_saturated(uint32_t sum, uint32_t more) {
    // Compares with the room left, as sum + more could wrap; sum must not exceed most_required.
    return more > static_cast<uint32_t>(most_required) - sum ? static_cast<uint32_t>(most_required) : sum + more;
}

}  // namespace

uint32_t round_to_cluster(uint32_t value, uint32_t cluster_bytes) {
    if (value == 0) return 0;
    // Rounds up without the overflow of value + cluster_bytes: 5000 at 2048 gives 4999 / 2048 + 1
    // = 3 clusters.
    const uint32_t clusters = (value - 1) / cluster_bytes + 1;
    if (clusters > static_cast<uint32_t>(most_required) / cluster_bytes) return static_cast<uint32_t>(most_required);
    return clusters * cluster_bytes;
}

ArchiveSurvey survey_archive(uint32_t cluster_bytes, const char* stamp_below, bool measure_paths) {
    ArchiveSurvey survey = {space_margin, 0, 0};
    if (cluster_bytes == 0) cluster_bytes = 1;
    uint32_t in_folders = 0;  // records that lie in a folder
    rewind_walk();
    ArchiveEntry record;
    uint32_t data_offset = 0;
    char path[longest_target_path + 1];
    uint16_t prefix = 0;
    // No backslash is added behind the prefix, so stamp_below has to end with its own.
    while (stamp_below != nullptr && stamp_below[prefix] != 0 && prefix < longest_target_path) {
        path[prefix] = stamp_below[prefix];
        ++prefix;
    }
    for (uint16_t i = 0; i < archive_walk.entry_count; ++i) {
        const EntryStatus status = read_entry_record(&record, &data_offset);
        if (status == EntryStatus::record_cut_short || status == EntryStatus::data_cut_short) break;
        if (status != EntryStatus::bad_name) {
            if (measure_paths || stamp_below != nullptr) {
                const uint16_t length =
                    entry_path(record, path + prefix, static_cast<uint16_t>(sizeof(path) - prefix));
                if (length > survey.longest_path) survey.longest_path = length;
            }
            const uint8_t level = is_tree_record(record) ? record.reserved[1] : 0;
            if (status == EntryStatus::folder) {
                survey.need = add_saturated(survey.need, cluster_bytes);
                ++survey.folders;
                // A folder's level counts itself, a file's only its folder, hence 2 here and 1
                // below.
                if (level >= 2) ++in_folders;
                if (stamp_below != nullptr) set_directory_stamp(path, record.file_time, record.file_date);
            } else {
                survey.need = add_saturated(survey.need, round_to_cluster(record.original_size, cluster_bytes));
                if (level >= 1) ++in_folders;
            }
        }
        advance_to_next_entry(record, data_offset);
    }
    // Directory entries take 32 bytes each, rounded up as one sum: 100 records make 3200 bytes,
    // two clusters of 2048.
    survey.need = add_saturated(survey.need, round_to_cluster(in_folders * 32, cluster_bytes));
    rewind_walk();
    return survey;
}
