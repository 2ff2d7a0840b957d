// What the drive services (host_drives.cpp) ask of the host's file system:
// the part of them that differs between hosts.  host_fs_posix.cpp serves
// POSIX hosts; platform/windows/common/host_fs_windows.cpp serves Windows.
// Paths are UTF-8 with '/' between names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host::detail {

enum class EntryKind : uint8_t {
    absent,
    regular_file,
    directory,
    special,  // a FIFO, a device or a socket
    link,     // a symbolic link (or, on Windows, any reparse point)
};

// What sits at path: the entry itself (a link is a link), or with
// follow_links what it leads to (a link that leads nowhere is absent).
EntryKind entry_kind(const std::string& path, bool follow_links);

// The absolute path with every link resolved; nullopt when path leads
// nowhere.
std::optional<std::string> canonical_path(const std::string& path);

// The absolute form of path as the caller named it, links kept.
std::string absolute_path(const std::string& path);

// The entry of directory that DOS would take for name: the exact name if
// it exists, otherwise the first (in byte order, for a stable answer) entry
// that differs from it only in ASCII case.
std::optional<std::string> find_entry(const std::string& directory, const std::string& name);

// The bytes that an unprivileged user may still write on the file system
// of path; false when the host cannot tell.
bool available_bytes(const std::string& path, uint64_t& bytes);

// Whether the owner of the file at path may write it (DOS's read-only bit
// is the lack of this).
bool owner_may_write(const std::string& path);

// Makes a directory; false with the reason recorded (set_last_error).
bool create_directory(const std::string& path);

std::string join(const std::string& directory, const std::string& name);
// Whether path is root or lies below it (both canonical).
bool is_inside(const std::string& path, const std::string& root);

}  // namespace host::detail
