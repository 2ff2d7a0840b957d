// DOS drives on a POSIX host: each mapped letter is a host directory that
// serves as the drive's root.  DOS keeps a current drive and, for every
// drive, its own current directory (initially the root); both outlast the
// program that changes them, and here they last until the drives are
// unmapped.  A drive starts unmapped; A: and B: are floppy letters that a
// caller maps only if it wants them.
//
// Lookups follow DOS's case-blind names on a case-sensitive file system:
// the name as given is tried first, then every entry of the directory is
// compared without regard to ASCII case.  That second step would read the
// whole directory for every name not there as given (every file created
// anew), so the entries of the directories it reads are kept, by their
// names in capitals, and kept up to date by inotify: every entry made,
// removed or renamed in such a directory, by this process or any other on
// this machine, is queued by the kernel as it happens and applied before
// the next lookup.  A kept directory must still be the one at its path
// (a parent may have been renamed), else it is read again; one that
// inotify cannot watch is read every time; an overflowing queue forgets
// every listing.  (A network file system changed from another machine
// tells inotify nothing, and its listings may lag behind.)
//
// Symbolic links have no DOS
// counterpart; one that stays inside its drive is followed like the object
// it names, and one that leads outside (or nowhere) makes the name absent,
// so that nothing can be read, created or queried through it.

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/host/common/host_common.h"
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

std::string join(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

bool is_inside(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

std::optional<std::string> canonical_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    ::free(resolved);
    return result;
}

std::string folded(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// The entries of one directory, by their names in capitals; each set is
// in byte order, so its first name is the stable answer.
struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    int watch = -1;
    std::unordered_map<std::string, std::set<std::string>> by_key;

    void add(std::string_view name) { by_key[folded(name)].insert(std::string(name)); }
    void remove(std::string_view name) {
        const auto found = by_key.find(folded(name));
        if (found == by_key.end()) return;
        found->second.erase(std::string(name));
        if (found->second.empty()) by_key.erase(found);
    }
};

// More directories than this are not worth a watch each: the listings are
// forgotten and read again as they are needed.
constexpr size_t most_listings = 64;

struct ListingCache {
    int inotify = -2;  // -2: not opened yet, -1: not available
    std::map<std::string, Listing> by_directory;
    std::unordered_map<int, std::string> directory_of_watch;

    void forget(const std::string& directory) {
        const auto found = by_directory.find(directory);
        if (found == by_directory.end()) return;
        if (found->second.watch >= 0) {
            directory_of_watch.erase(found->second.watch);
            ::inotify_rm_watch(inotify, found->second.watch);
        }
        by_directory.erase(found);
    }
    void forget_all() {
        while (!by_directory.empty()) forget(by_directory.begin()->first);
    }

    // Applies every change the kernel has queued since the last call.
    void catch_up() {
        if (inotify < 0) return;
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(inotify, buffer, sizeof buffer);
            if (got <= 0) return;  // EAGAIN: nothing more queued
            // A read that left room for one more event of the longest name
            // took all that was queued: no second read is needed to hear so.
            const bool drained = static_cast<std::size_t>(got) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buffer;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    forget_all();
                    continue;
                }
                const auto owner = directory_of_watch.find(event->wd);
                if (owner == directory_of_watch.end()) continue;
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    forget(std::string(owner->second));
                    continue;
                }
                Listing& listing = by_directory[owner->second];
                const std::string_view name(event->len != 0 ? event->name : "");
                if (name.empty()) continue;
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) listing.add(name);
                if (event->mask & (IN_DELETE | IN_MOVED_FROM)) listing.remove(name);
            }
            if (drained) return;
        }
    }

    // The listing of directory, read now if it is not kept; nullptr when
    // it cannot be kept (it is then read by the caller each time).
    Listing* listing_of(const std::string& directory) {
        if (inotify == -2) inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify < 0) return nullptr;
        catch_up();
        struct stat st {};
        if (::stat(directory.c_str(), &st) != 0) return nullptr;
        const auto kept = by_directory.find(directory);
        if (kept != by_directory.end()) {
            if (kept->second.device == st.st_dev && kept->second.inode == st.st_ino) return &kept->second;
            forget(directory);  // another directory at that path now
        }
        if (by_directory.size() >= most_listings) forget_all();
        // The watch comes first: whatever changes while the directory is
        // read is queued, and applied at the next catch_up.
        const int watch = ::inotify_add_watch(
            inotify, directory.c_str(),
            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        if (watch < 0 || directory_of_watch.count(watch) != 0)
            return nullptr;  // no watch, or one directory under two paths
        DIR* dir = ::opendir(directory.c_str());
        if (dir == nullptr) {
            ::inotify_rm_watch(inotify, watch);
            return nullptr;
        }
        Listing listing;
        listing.device = st.st_dev;
        listing.inode = st.st_ino;
        listing.watch = watch;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..") listing.add(name);
        }
        ::closedir(dir);
        directory_of_watch[watch] = directory;
        return &(by_directory[directory] = std::move(listing));
    }
};

ListingCache listings;

// The entry of directory that DOS would take for name: the exact name if it
// exists, otherwise the first (in byte order, for a stable answer) entry
// that differs from it only in ASCII case.
std::optional<std::string> find_entry(const std::string& directory, const std::string& name) {
    struct stat st {};
    if (::lstat(join(directory, name).c_str(), &st) == 0) return name;
    if (errno != ENOENT) return std::nullopt;
    if (Listing* listing = listings.listing_of(directory)) {
        const auto found = listing->by_key.find(folded(name));
        if (found == listing->by_key.end()) return std::nullopt;
        return *found->second.begin();
    }
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view candidate(entry->d_name);
        if (candidate == "." || candidate == "..") continue;
        if (names_match_ignoring_case(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
    }
    ::closedir(dir);
    return best;
}

}  // namespace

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
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            result.outcome = last ? Outcome::final_missing : Outcome::missing;
            if (last) result.entry = join(real, name);
            shown = join(shown, name);
            continue;
        }
        if (last) result.entry = next;
        if (S_ISLNK(st.st_mode)) {
            const std::optional<std::string> target = canonical_path(next);
            if (!target || !is_inside(*target, drive.root_real) || ::stat(target->c_str(), &st) != 0) {
                result.outcome = Outcome::escapes;
                return result;
            }
            next = *target;
        }
        real = std::move(next);
        shown = join(shown, *entry);
        result.disk_names.push_back(*entry);
        if (!last && !S_ISDIR(st.st_mode)) result.outcome = Outcome::missing;  // a file where a directory should be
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
        struct statvfs info {};
        if (::statvfs(root.c_str(), &info) != 0) return false;
        uint64_t free_bytes = 0;
        if (__builtin_mul_overflow(static_cast<uint64_t>(info.f_bavail), static_cast<uint64_t>(info.f_frsize),
                                   &free_bytes))
            free_bytes = UINT64_MAX;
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
        struct stat st {};
        if (!real || ::stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        std::error_code error;
        std::string shown = std::filesystem::absolute(directory, error).lexically_normal().string();
        if (error) shown = *real;
        while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
        const auto index = static_cast<size_t>(letter - 'A');
        drives[index] = detail::Drive{true, *real, shown};
        detail::current_directories[index].clear();
        return true;
    });
}

void unmap_all_drives() {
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

HostObject host_object_at(const char* dos_path) {
    return detail::without_exceptions(HostObject::absent, [&] {
        using Outcome = detail::HostLocation::Outcome;
        const detail::HostLocation location = detail::locate(dos_path);
        if (location.outcome == Outcome::escapes) return HostObject::outside_link;
        if (location.outcome != Outcome::found) return HostObject::absent;
        struct stat st {};
        if (::stat(location.real.c_str(), &st) != 0) return HostObject::absent;
        if (S_ISDIR(st.st_mode)) return HostObject::directory;
        if (S_ISREG(st.st_mode)) return HostObject::regular_file;
        return HostObject::special;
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
        struct stat st {};
        if (::stat(location.real.c_str(), &st) != 0) return false;
        uint16_t word = 0;
        if (S_ISDIR(st.st_mode))
            word = attribute_directory;
        else if (location.dos.trailing_separator)
            return false;  // "NAME\" names a directory, and NAME is a file
        else
            word = attribute_archive;
        if ((st.st_mode & S_IWUSR) == 0) word |= attribute_read_only;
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
        if (::mkdir(location.real.c_str(), 0755) == 0) return true;
        host::detail::set_last_error_from_errno(errno);
        return false;
    });
}

// 3Bh: the directory becomes the current one of its own drive; the current
// drive stays as it is.
bool change_directory(const char* path) {
    return host::detail::without_exceptions(false, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome != Outcome::found) return false;
        struct stat st {};
        if (::stat(location.real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        host::detail::current_directories[static_cast<size_t>(location.dos.drive)] = location.disk_names;
        return true;
    });
}

// 0Eh: DOS ignores a drive that does not exist.
void set_current_drive(uint8_t drive) {
    if (drive < host::detail::drive_count && host::detail::drives[drive].mapped) host::detail::current_drive = drive;
}

uint8_t get_current_drive() { return static_cast<uint8_t>(host::detail::current_drive); }
