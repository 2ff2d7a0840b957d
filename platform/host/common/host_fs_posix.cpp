// The file system of a POSIX host for the drive services (host_fs.h).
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

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "platform/host/common/dos_path.h"
#include "platform/host/common/host_common.h"
#include "platform/host/common/host_fs.h"

namespace host::detail {

namespace {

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
            const bool drained =
                static_cast<std::size_t>(got) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buffer;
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

}  // namespace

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

std::string absolute_path(const std::string& path) {
    std::error_code error;
    std::string shown = std::filesystem::absolute(path, error).lexically_normal().string();
    if (error) return {};
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    return shown;
}

EntryKind entry_kind(const std::string& path, bool follow_links) {
    struct stat st {};
    if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return EntryKind::absent;
    if (S_ISLNK(st.st_mode)) return EntryKind::link;
    if (S_ISDIR(st.st_mode)) return EntryKind::directory;
    if (S_ISREG(st.st_mode)) return EntryKind::regular_file;
    return EntryKind::special;
}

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

bool available_bytes(const std::string& path, uint64_t& bytes) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return false;
    if (__builtin_mul_overflow(static_cast<uint64_t>(info.f_bavail), static_cast<uint64_t>(info.f_frsize), &bytes))
        bytes = UINT64_MAX;
    return true;
}

bool owner_may_write(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

bool create_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    set_last_error_from_errno(errno);
    return false;
}

}  // namespace host::detail
