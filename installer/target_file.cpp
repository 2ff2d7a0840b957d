#include "installer/target_file.h"

#include "installer/installer_config.h"

namespace {

// An 8.3 name that no installer's file is likely to have; should one be
// there, it is never touched (the entry takes the second way).
const char temporary_name[] = "INSTALL$.TMP";

constexpr uint16_t attribute_read_only = 0x01;

char temporary_path[destination_path_size];

ExtractOutcome extract_to(const TargetEntry& entry, const char* path, const ExtractProgress* progress) {
    seek_file(archive_walk.handle, static_cast<int32_t>(entry.data_offset), SeekOrigin::start);
    return extract_entry(archive_walk.handle, path, entry.record->packed_size, entry.record->original_size, progress);
}

bool intact(const ExtractOutcome& extracted, const TargetEntry& entry) {
    return extracted.result == ExtractResult::ok && extracted.crc == entry.record->crc16;
}

uint32_t clusters_of(uint32_t bytes, uint32_t cluster) { return bytes / cluster + (bytes % cluster != 0 ? 1 : 0); }

// Whether the entry fits where the file at path stands once that file is
// cut: its clusters and the drive's free ones (the current drive, the
// destination's).  When either cannot be learnt, the write is tried.
bool fits_in_place(const char* path, uint32_t size) {
    DiskFreeSpace space;
    const FileHandle old = open_file(path);
    if (old == no_handle) return true;
    const uint32_t old_size = seek_file(old, 0, SeekOrigin::end);
    close_file(old);
    if (old_size == seek_failed || !get_disk_free_space(0, &space)) return true;
    const uint32_t cluster = static_cast<uint32_t>(space.sectors_per_cluster) * space.bytes_per_sector;
    if (cluster == 0) return true;
    return clusters_of(size, cluster) <= space.free_clusters + clusters_of(old_size, cluster);
}

// Writes the entry at path, where nothing is.  A name that cannot be
// created there meets a full or write-protected disk or a full root
// directory; a file that could not be written whole is removed.
TargetOutcome write_new_file(const TargetEntry& entry, const char* path, const ExtractProgress* progress) {
    const ExtractOutcome extracted = extract_to(entry, path, progress);
    switch (extracted.result) {
        case ExtractResult::ok:
            return extracted.crc == entry.record->crc16 ? TargetOutcome::written : TargetOutcome::written_damaged;
        case ExtractResult::create_failed:
        case ExtractResult::write_failed:
            delete_file(path);
            return TargetOutcome::write_failed;
        default:
            // The length field refused (nothing was created) or a stream
            // that needs more than it holds (its good part written).
            return TargetOutcome::written_damaged;
    }
}

TargetOutcome replace_file(const TargetEntry& entry, const char* path, uint16_t attributes,
                           const ExtractProgress* progress) {
    // DOS neither deletes nor cuts a read-only file, and no file replaces a
    // directory.
    if ((attributes & (attribute_read_only | attribute_directory)) != 0) return TargetOutcome::not_replaced;

    build_destination_path(temporary_path, temporary_name, sizeof(temporary_name));
    uint16_t taken = 0;
    if (!get_file_attributes(temporary_path, &taken)) {
        const ExtractOutcome extracted = extract_to(entry, temporary_path, progress);
        if (intact(extracted, entry)) {
            if (!delete_file(path)) {
                delete_file(temporary_path);
                return TargetOutcome::not_replaced;
            }
            if (rename_file(temporary_path, path)) return TargetOutcome::written;
            // The old file is gone already: the entry, known to be whole,
            // is written at its name instead.
            delete_file(temporary_path);
            return write_new_file(entry, path, progress);
        }
        delete_file(temporary_path);
        if (extracted.result != ExtractResult::create_failed && extracted.result != ExtractResult::write_failed)
            return TargetOutcome::damaged;
    }

    // No room for a second copy: the CRC first, with nothing written.  The
    // old file is then deleted rather than cut, which frees its clusters
    // on every FAT driver (DOSBox 0.74's keeps a cut file's clusters).
    if (!intact(extract_to(entry, nullptr, nullptr), entry)) return TargetOutcome::damaged;
    if (!fits_in_place(path, entry.record->original_size)) return TargetOutcome::write_failed;
    if (!delete_file(path)) return TargetOutcome::not_replaced;
    return write_new_file(entry, path, progress);
}

}  // namespace

void build_destination_path(char* path, const char* name, uint16_t name_room) {
    uint16_t n = 0;
    for (const char* d = installer_config.destination.text; *d != 0 && n < destination_path_size - 1; ++d)
        path[n++] = *d;
    for (uint16_t i = 0; i < name_room && name[i] != 0 && n < destination_path_size - 1; ++i) path[n++] = name[i];
    path[n] = 0;
}

TargetOutcome write_target(const TargetEntry& entry, const char* path, bool existing, uint16_t attributes,
                           const ExtractProgress* progress) {
    if (existing) return replace_file(entry, path, attributes, progress);
    return write_new_file(entry, path, progress);
}
