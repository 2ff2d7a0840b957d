// DOS drives on a POSIX host: each mapped letter is a host directory that
// serves as the drive's root.  DOS keeps a current drive and, for every
// drive, its own current directory (initially the root); both outlast the
// program that changes them, and here they last until the drives are
// unmapped.  A drive starts unmapped; A: and B: are floppy letters that a
// caller maps only if it wants them.
//
// Lookups follow DOS's case-blind names; how a host finds a name is its
// own (host_fs.h).
//
// Symbolic links have no DOS
// counterpart; one that stays inside its drive is followed like the object
// it names, and one that leads outside (or nowhere) makes the name absent,
// so that nothing can be read, created or queried through it.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "platform/host/common/host_common.h"
#include "platform/host/common/host_fs.h"
#include "platform/host/host_platform.h"

namespace host::detail {

namespace {

struct Drive {
    bool mapped = false;
    std::string root_real;   // canonical: every link resolved
    std::string root_shown;  // absolute, as the caller named it
    bool read_only = false;
};

constexpr int drive_c = 2;

std::array<Drive, drive_count> drives;
std::array<NameChain, drive_count> current_directories;
int current_drive = drive_c;

// The names that look_up_target found free while they are wanted, each
// with the host path its file is to be made at; by the DOS path in
// capitals (drive letter, colon, a backslash before each name), so that
// names of one file in other cases share one note.
bool noting_free_targets = false;
std::unordered_map<std::string, std::string> free_targets;

std::string key_of(const DosLocation& dos) {
    std::string key(1, static_cast<char>('A' + dos.drive));
    key += ':';
    for (const std::string& name : dos.names) {
        key += '\\';
        for (const char c : name) key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return key;
}

}  // namespace

void note_free_targets(bool on) {
    noting_free_targets = on;
    free_targets.clear();
}

bool take_free_target(const char* dos_path, std::string& host_path) {
    if (free_targets.empty() || dos_path == nullptr) return false;
    const std::optional<DosLocation> dos = translate_dos_path(dos_path, current_drive, current_directories);
    if (!dos || dos->names.empty() || dos->trailing_separator || drive_is_read_only(dos->drive)) return false;
    auto note = free_targets.extract(key_of(*dos));
    if (note.empty()) return false;
    host_path = std::move(note.mapped());
    return true;
}

HostLocation locate(const char* dos_path) {
    using Outcome = HostLocation::Outcome;
    HostLocation result;
    if (dos_path == nullptr) return result;
    std::optional<DosLocation> dos = translate_dos_path(dos_path, current_drive, current_directories);
    if (!dos) return result;
    const Drive& drive = drives[static_cast<size_t>(dos->drive)];
    if (!drive.mapped) return result;

    result.outcome = Outcome::found;
    std::string real = drive.root_real;
    std::string shown = drive.root_shown;
    const NameChain& names = dos->names;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const bool last = i + 1 == names.size();
        if (result.outcome != Outcome::found) {
            shown = join(shown, name);  // beyond what exists: as given
            continue;
        }
        const std::optional<std::string> entry = find_entry(real, name);
        if (!entry) {
            shown = join(shown, name);
            if (last) {
                result.outcome = Outcome::final_missing;
                real = join(real, name);
                result.entry = real;
            } else {
                result.outcome = Outcome::missing;
            }
            continue;
        }
        std::string next = join(real, *entry);
        EntryKind kind = entry_kind(next, false);
        if (kind == EntryKind::absent) {
            result.outcome = last ? Outcome::final_missing : Outcome::missing;
            if (last) result.entry = join(real, name);
            shown = join(shown, name);
            continue;
        }
        if (last) result.entry = next;
        if (kind == EntryKind::link) {
            const std::optional<std::string> target = canonical_path(next);
            if (!target || !is_inside(*target, drive.root_real) ||
                (kind = entry_kind(*target, true)) == EntryKind::absent) {
                result.outcome = Outcome::escapes;
                return result;
            }
            next = *target;
        }
        real = std::move(next);
        shown = join(shown, *entry);
        result.disk_names.push_back(*entry);
        if (!last && kind != EntryKind::directory)
            result.outcome = Outcome::missing;  // a file where a directory should be
    }
    result.real = std::move(real);
    result.shown = std::move(shown);
    result.dos = std::move(*dos);
    return result;
}

bool drive_is_read_only(int drive) {
    return drive >= 0 && drive < drive_count && drives[static_cast<size_t>(drive)].mapped &&
           drives[static_cast<size_t>(drive)].read_only;
}

std::string drive_root(int drive) {
    if (drive < 0 || drive >= drive_count || !drives[static_cast<size_t>(drive)].mapped) return {};
    return drives[static_cast<size_t>(drive)].root_real;
}

int current_drive_index() { return current_drive; }

// --- free space -------------------------------------------------------------

DiskFreeSpace disk_free_space_from_bytes(uint64_t free_bytes) {
    constexpr uint64_t bytes_per_sector = 512;
    constexpr uint64_t most_clusters = 0xFFFF;
    constexpr uint64_t largest_cluster_sectors = 128;
    uint64_t sectors_per_cluster = 1;
    while (sectors_per_cluster < largest_cluster_sectors &&
           free_bytes / (bytes_per_sector * sectors_per_cluster) > most_clusters)
        sectors_per_cluster *= 2;
    const uint64_t clusters = std::min(free_bytes / (bytes_per_sector * sectors_per_cluster), most_clusters);
    return DiskFreeSpace{static_cast<uint16_t>(sectors_per_cluster), static_cast<uint16_t>(clusters),
                         static_cast<uint16_t>(bytes_per_sector)};
}

bool host_disk_free_space(uint8_t drive, DiskFreeSpace* answer) {
    return without_exceptions(false, [&] {
        const int index = drive == 0 ? current_drive : drive - 1;
        const std::string root = drive_root(index);
        if (root.empty()) return false;
        uint64_t free_bytes = 0;
        if (!available_bytes(root, free_bytes)) return false;
        if (answer != nullptr) *answer = disk_free_space_from_bytes(free_bytes);
        return true;
    });
}

}  // namespace host::detail

// --- the host controls --------------------------------------------------------

namespace host {

using detail::drive_count;
using detail::drives;

bool map_drive(char letter, const std::string& directory) {
    return detail::without_exceptions(false, [&] {
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') return false;
        const std::optional<std::string> real = detail::canonical_path(directory);
        if (!real || detail::entry_kind(*real, true) != detail::EntryKind::directory) return false;
        std::string shown = detail::absolute_path(directory);
        if (shown.empty()) shown = *real;
        const auto index = static_cast<size_t>(letter - 'A');
        drives[index] = detail::Drive{true, *real, shown};
        detail::current_directories[index].clear();
        detail::free_targets.clear();
        return true;
    });
}

void unmap_all_drives() {
    detail::free_targets.clear();
    for (auto& drive : drives) drive = detail::Drive{};
    for (auto& directory : detail::current_directories) directory.clear();
    detail::current_drive = detail::drive_c;
}

bool protect_drive(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z' || !drives[static_cast<size_t>(letter - 'A')].mapped) return false;
    drives[static_cast<size_t>(letter - 'A')].read_only = true;
    return true;
}

namespace {

HostObject object_at(const detail::HostLocation& location) {
    using Outcome = detail::HostLocation::Outcome;
    if (location.outcome == Outcome::escapes) return HostObject::outside_link;
    if (location.outcome != Outcome::found) return HostObject::absent;
    switch (detail::entry_kind(location.real, true)) {
        case detail::EntryKind::absent:
            return HostObject::absent;
        case detail::EntryKind::directory:
            return HostObject::directory;
        case detail::EntryKind::regular_file:
            return HostObject::regular_file;
        default:
            return HostObject::special;
    }
}

}  // namespace

HostObject host_object_at(const char* dos_path) {
    return detail::without_exceptions(HostObject::absent, [&] { return object_at(detail::locate(dos_path)); });
}

HostObject look_up_target(const char* dos_path) {
    return detail::without_exceptions(HostObject::absent, [&] {
        using Outcome = detail::HostLocation::Outcome;
        const detail::HostLocation location = detail::locate(dos_path);
        if (!detail::noting_free_targets || location.dos.names.empty() || location.dos.trailing_separator)
            return object_at(location);
        if (location.outcome == Outcome::final_missing) {
            detail::free_targets[detail::key_of(location.dos)] = location.entry;
        } else if (location.outcome == Outcome::missing) {
            // The folders from the first one missing on are made under
            // their names as given, and the file in the last of them.
            std::string path = location.real;
            for (size_t i = location.disk_names.size(); i < location.dos.names.size(); ++i)
                path = detail::join(path, location.dos.names[i]);
            detail::free_targets[detail::key_of(location.dos)] = std::move(path);
        }
        return object_at(location);
    });
}

void expect_nothing_at(const char* dos_path) {
    detail::without_exceptions(false, [&] {
        if (!detail::noting_free_targets || dos_path == nullptr) return false;
        const std::optional<detail::DosLocation> dos =
            detail::translate_dos_path(dos_path, detail::current_drive, detail::current_directories);
        if (!dos || dos->names.empty() || dos->trailing_separator || !drives[static_cast<size_t>(dos->drive)].mapped)
            return false;
        std::string path = drives[static_cast<size_t>(dos->drive)].root_real;
        for (const std::string& name : dos->names) path = detail::join(path, name);
        detail::free_targets[detail::key_of(*dos)] = std::move(path);
        return true;
    });
}

bool select_drive(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z' || !drives[static_cast<size_t>(letter - 'A')].mapped) return false;
    detail::current_drive = letter - 'A';
    return true;
}

std::string host_path_of(const char* dos_path) {
    return detail::without_exceptions(std::string(), [&] {
        const detail::HostLocation location = detail::locate(dos_path);
        using Outcome = detail::HostLocation::Outcome;
        if (location.outcome == Outcome::no_drive || location.outcome == Outcome::escapes) return std::string();
        return location.shown;
    });
}

}  // namespace host

// --- INT 21h directory and drive services ----------------------------------------

namespace {

using Outcome = host::detail::HostLocation::Outcome;

constexpr uint16_t attribute_read_only = 0x01;
constexpr uint16_t attribute_archive = 0x20;

}  // namespace

// 43h, AL=00h.  DOS reports a directory with bit 10h, a file with the
// archive bit (set on every file written since the last backup, which is
// every file here), and read-only where the owner may not write.  The root
// answers as a directory.
bool get_file_attributes(const char* path, uint16_t* attributes) {
    return host::detail::without_exceptions(false, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome != Outcome::found) return false;
        const host::detail::EntryKind kind = host::detail::entry_kind(location.real, true);
        if (kind == host::detail::EntryKind::absent) return false;
        uint16_t word = 0;
        if (kind == host::detail::EntryKind::directory)
            word = attribute_directory;
        else if (location.dos.trailing_separator)
            return false;  // "NAME\" names a directory, and NAME is a file
        else
            word = attribute_archive;
        if (!host::detail::owner_may_write(location.real)) word |= attribute_read_only;
        if (attributes != nullptr) *attributes = word;
        return true;
    });
}

// 39h: the parent must exist and nothing of the name (in any case) may.
bool make_directory(const char* path) {
    return host::detail::without_exceptions(false, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome != Outcome::final_missing) {
            host::detail::set_last_error(location.outcome == Outcome::found ? std::strerror(EEXIST)
                                                                            : std::strerror(ENOENT));
            return false;
        }
        if (host::detail::drive_is_read_only(location.dos.drive)) {
            host::detail::set_last_error("the drive is write-protected");
            return false;
        }
        return host::detail::create_directory(location.real);
    });
}

// 3Bh: the directory becomes the current one of its own drive; the current
// drive stays as it is.
bool change_directory(const char* path) {
    return host::detail::without_exceptions(false, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome != Outcome::found) return false;
        if (host::detail::entry_kind(location.real, true) != host::detail::EntryKind::directory) return false;
        host::detail::current_directories[static_cast<size_t>(location.dos.drive)] = location.disk_names;
        return true;
    });
}

// 0Eh: DOS ignores a drive that does not exist.
void set_current_drive(uint8_t drive) {
    if (drive < host::detail::drive_count && host::detail::drives[drive].mapped) host::detail::current_drive = drive;
}

uint8_t get_current_drive() { return static_cast<uint8_t>(host::detail::current_drive); }
