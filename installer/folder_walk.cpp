#include "installer/folder_walk.h"

#include "installer/dos_name.h"

FolderPath folder_path = {{0}, {0}, 0};

void reset_folder_path() {
    folder_path.depth = 0;
    folder_path.level_end[0] = 0;
    folder_path.text[0] = 0;
}

bool is_tree_record(const ArchiveEntry& record) { return record.name[0] == tree_marker; }

bool is_folder_record(const ArchiveEntry& record) {
    return is_tree_record(record) && record.reserved[0] == tree_kind_folder;
}

void entry_name(const ArchiveEntry& record, char* out) {
    // The field's bytes as they stand, in one copy, and a NUL behind the
    // twelve that an 8.3 name takes at most: the name ends at its first
    // NUL, and nothing reads out beyond it.
    const bool tree = is_tree_record(record);
    __builtin_memcpy(out, tree ? record.name + 1 : record.name, tree ? sizeof(record.name) - 1 : sizeof(record.name));
    out[sizeof(record.name) - 1] = 0;
}

namespace {

uint16_t length_of(const char* text) {
    uint16_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// The rest of the 12 reserved bytes behind kind and level are zero.
bool rest_is_zero(const ArchiveEntry& record) {
    for (uint16_t i = 2; i < sizeof(record.reserved); ++i)
        if (record.reserved[i] != 0) return false;
    return true;
}

}  // namespace

bool take_tree_record(const ArchiveEntry& record) {
    char name[sizeof(record.name)];
    entry_name(record, name);
    const uint8_t kind = record.reserved[0];
    const uint8_t level = record.reserved[1];
    const bool plain = is_plain_dos_name(name, sizeof(name)) && rest_is_zero(record);
    if (kind == tree_kind_file)
        return plain && level >= 1 && level <= folder_path.depth &&
               folder_path.level_end[level] + length_of(name) <= longest_entry_path;
    if (kind != tree_kind_folder) return false;
    if (level < 1 || level > folder_path.depth + 1 || level > deepest_level) return false;
    // Whatever this record is, the folders from its level on are no longer
    // the ones that the records behind it belong in.
    folder_path.depth = static_cast<uint8_t>(level - 1);
    uint16_t start = folder_path.level_end[level - 1];
    uint16_t length = length_of(name);
    if (!plain || record.original_size != 0 || record.packed_size != 0 || record.crc16 != 0 ||
        start + length + 1 > longest_entry_path)
        return false;
    for (uint16_t i = 0; i < length; ++i) folder_path.text[start + i] = name[i];
    folder_path.text[start + length] = '\\';
    folder_path.text[start + length + 1] = 0;
    folder_path.depth = level;
    folder_path.level_end[level] = static_cast<uint8_t>(start + length + 1);
    return true;
}

uint16_t entry_path(const ArchiveEntry& record, char* out, uint16_t size) {
    uint16_t n = 0;
    if (is_tree_record(record)) {
        const uint8_t level = record.reserved[1] <= folder_path.depth ? record.reserved[1] : folder_path.depth;
        uint16_t end = folder_path.level_end[level];
        // A folder's own path is its levels without the last backslash.
        if (record.reserved[0] == tree_kind_folder && end != 0) --end;
        for (uint16_t i = 0; i < end && n + 1u < size; ++i) out[n++] = folder_path.text[i];
        if (record.reserved[0] == tree_kind_folder) {
            out[n] = 0;
            return n;
        }
    }
    char name[sizeof(record.name)];
    entry_name(record, name);
    for (uint16_t i = 0; name[i] != 0 && n + 1u < size; ++i) out[n++] = name[i];
    out[n] = 0;
    return n;
}
