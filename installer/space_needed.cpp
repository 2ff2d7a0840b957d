#include "installer/space_needed.h"

#include "installer/archive.h"
#include "installer/folder_walk.h"

namespace {

uint32_t add_saturated(uint32_t sum, uint32_t more) {
    return more > static_cast<uint32_t>(most_required) - sum ? static_cast<uint32_t>(most_required) : sum + more;
}

// The walk's open folders and the entries counted directly in each.
struct OpenFolders {
    uint16_t entries[deepest_level + 1];
    uint8_t depth;
};

// Closes the open folders beyond depth, adding their directories' space.
uint32_t close_folders(OpenFolders& open, uint8_t depth, uint32_t need, uint32_t cluster_bytes) {
    for (; open.depth > depth; --open.depth) {
        const uint32_t bytes = (2u + open.entries[open.depth]) * 32u;
        need = add_saturated(need, round_to_cluster(bytes, cluster_bytes));
    }
    return need;
}

}  // namespace

uint32_t round_to_cluster(uint32_t value, uint32_t cluster_bytes) {
    if (value == 0) return 0;
    const uint32_t clusters = (value - 1) / cluster_bytes + 1;
    if (clusters > static_cast<uint32_t>(most_required) / cluster_bytes) return static_cast<uint32_t>(most_required);
    return clusters * cluster_bytes;
}

ArchiveSurvey survey_archive(uint32_t cluster_bytes) {
    ArchiveSurvey survey = {space_margin, 0};
    OpenFolders open;
    open.depth = 0;
    if (cluster_bytes == 0) cluster_bytes = 1;
    rewind_walk();
    ArchiveEntry record;
    uint32_t data_offset = 0;
    char path[longest_entry_path + 14];
    for (uint16_t i = 0; i < archive_walk.entry_count; ++i) {
        const EntryStatus status = read_entry_record(&record, &data_offset);
        if (status == EntryStatus::record_cut_short || status == EntryStatus::data_cut_short) break;
        if (status != EntryStatus::bad_name) {
            const uint16_t length = entry_path(record, path, sizeof(path));
            if (length > survey.longest_path) survey.longest_path = length;
            const uint8_t level = is_tree_record(record) ? record.reserved[1] : 0;
            if (status == EntryStatus::folder) {
                survey.need = close_folders(open, level - 1, survey.need, cluster_bytes);
                open.depth = level;
                open.entries[level] = 0;
            } else {
                survey.need = add_saturated(survey.need, round_to_cluster(record.original_size, cluster_bytes));
            }
            // The entry takes a slot in its folder's directory.
            const uint8_t parent = status == EntryStatus::folder ? level - 1 : level;
            if (parent >= 1 && parent <= open.depth) ++open.entries[parent];
        }
        survey.need = close_folders(open, folder_path.depth, survey.need, cluster_bytes);
        advance_to_next_entry(record, data_offset);
    }
    survey.need = close_folders(open, 0, survey.need, cluster_bytes);
    rewind_walk();
    return survey;
}
