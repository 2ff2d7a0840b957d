// DOS file handles on a POSIX host: the host's part of them (dos_handles.h;
// the table and the checks are in dos_handles.cpp).  The descriptors are
// the kernel's; links are not followed where a name is opened, and the
// file created at a name is told by its device and inode.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/host/common/dos_handles.h"
#include "platform/host/common/host_common.h"
#include "platform/host/common/temporary_file.h"
#include "platform/host/host_platform.h"

namespace host::detail {

namespace {

// A file opened for reading is read ahead in pieces: the archive walk
// reads each record and each stream in small reads between seeks, and
// each would otherwise be a system call of its own.  position is where
// DOS's file pointer is; the kernel's pointer stays at the end of what is
// held (start + held).  A handle that is not read ahead has position -1.
// (Nothing else moves the kernel's pointer of a handle opened for
// reading; a handle for writing is never read ahead.)
constexpr std::size_t read_ahead_size = 32768;
struct ReadAhead {
    std::vector<unsigned char> bytes;
    int64_t start = 0;
    std::size_t held = 0;
    int64_t position = -1;
};
std::array<ReadAhead, handle_limit> read_ahead;

mode_t new_file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0644 & ~mask);
    }();
    return mode;
}

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Opens a host path for reading, a regular file only, judged by what was
// opened: DOS cannot open a directory as a file, and a FIFO or a device
// would not read as one.  The open never waits (O_NONBLOCK, switched off
// again for the reads), so that a FIFO put at the name holds nothing up.
FileHandle open_for_reading(const char* host_path, int extra_flags) {
    const int fd = ::open(host_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extra_flags);
    if (fd < 0) return no_handle;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return no_handle;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const FileHandle handle = adopt(fd);
    if (handle != no_handle) {
        ReadAhead& ahead = read_ahead[static_cast<size_t>(handle)];
        ahead.bytes.resize(read_ahead_size);
        ahead.start = ahead.position = 0;  // a file just opened
        ahead.held = 0;
    }
    return handle;
}

// Makes file a new file beside the entry (a host path), named for it
// (host::partial_file_marker) and locked until it is settled, with the
// mode of a new file; false with the last error set.
bool create_beside(const std::string& entry, TemporaryFile& file) {
    if (file.create_beside(entry, new_file_mode())) return true;
    set_last_error_from_errno(errno);
    return false;
}

// A new empty file in place of the file of more than one name at path
// (every link resolved), whose mode it takes: the rename replaces that one
// name, and the file's other names keep it whole.  The new file's
// descriptor, or -1.
int replace_with_new_file(const std::string& path, const struct stat& old) {
    host::TemporaryFile temporary;
    if (!create_beside(path, temporary)) return -1;
    const int fd = temporary.take_fd();
    (void)::fchmod(fd, old.st_mode & 0777);
    if (!temporary.place(path, true)) {
        set_last_error_from_errno(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void close_descriptor(int fd) { ::close(fd); }

void forget_handle(FileHandle handle) { read_ahead[static_cast<size_t>(handle)] = {}; }

bool identity_of(int fd, FileIdentity& file) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    file = identity_of(st);
    return true;
}

bool identity_at(const std::string& path, bool follow_links, FileIdentity& file) {
    struct stat st {};
    if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
    file = identity_of(st);
    return true;
}

// O_NOFOLLOW keeps a link that appears at the name from being followed.
FileHandle open_located_file(const std::string& path) { return open_for_reading(path.c_str(), O_NOFOLLOW); }

FileHandle create_unstaged(const HostLocation& location) {
    // Opened as it is, not cut yet: what it is decides how it becomes
    // empty, and the checks are made on the file opened, not the name.
    int fd = ::open(location.real.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        set_last_error_from_errno(errno);
        return no_handle;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);  // something else took the name meanwhile
        set_last_error("a FIFO, device or socket is there");
        return no_handle;
    }
    if (open_here(identity_of(st))) {
        ::close(fd);
        set_last_error("the file is open for reading (the installer's own file)");
        return no_handle;
    }
    if (st.st_nlink > 1) {
        const int own = replace_with_new_file(location.real, st);
        ::close(fd);
        if (own < 0) return no_handle;
        fd = own;
    } else if (::ftruncate(fd, 0) != 0) {
        set_last_error_from_errno(errno);
        ::close(fd);
        return no_handle;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return adopt(fd);
}

bool create_staged_file(const HostLocation& location, TemporaryFile& file) {
    // Where nothing is, the file is made at its name and saves the rename;
    // something that appeared there since the name was looked up keeps it
    // from being made there (EEXIST), and the temporary name is used.
    const bool made_in_place = location.outcome == HostLocation::Outcome::final_missing &&
                               file.create_in_place(location.entry, new_file_mode());
    return made_in_place || create_beside(location.entry, file);
}

bool makes_noted_files() { return true; }

bool create_noted_file(const std::string& path, TemporaryFile& file) {
    return file.create_in_place(path, new_file_mode(), true);
}

const char* reserved_name_reason(const std::string&) { return nullptr; }

uint16_t write_descriptor(int fd, const unsigned char* bytes, uint16_t count) {
    uint16_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            set_last_error_from_errno(put < 0 ? errno : ENOSPC);
            break;
        }
        done = static_cast<uint16_t>(done + put);
    }
    return done;
}

void cut_at_position(int fd) {
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position >= 0) (void)::ftruncate(fd, position);
}

int64_t position_of(FileHandle handle) {
    const ReadAhead& ahead = read_ahead[static_cast<size_t>(handle)];
    return ahead.position >= 0 ? ahead.position : ::lseek(descriptor_of(handle), 0, SEEK_CUR);
}

int64_t size_of(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool move_to(FileHandle handle, int64_t position) {
    // A file read ahead moves only DOS's pointer; the next read goes there.
    ReadAhead& ahead = read_ahead[static_cast<size_t>(handle)];
    if (ahead.position >= 0) {
        ahead.position = position;
        return true;
    }
    return ::lseek(descriptor_of(handle), static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

bool stamp_descriptor(int fd, std::time_t moment) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {moment, 0}};
    return ::futimens(fd, times) == 0;
}

bool stamp_path(const std::string& path, std::time_t moment) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {moment, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool remove_entry(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return true;
    set_last_error_from_errno(errno);
    return false;
}

}  // namespace host::detail

namespace host {

FileHandle open_host_file(const std::string& path) { return detail::open_for_reading(path.c_str(), 0); }

}  // namespace host

// 3Fh: DOS delivers all it can; fewer bytes only at the end of the file.
uint16_t read_bytes(FileHandle handle, void* buffer, uint16_t count) {
    const int fd = host::detail::descriptor_of(handle);
    if (fd < 0 || buffer == nullptr) return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    uint16_t done = 0;
    host::detail::ReadAhead& ahead = host::detail::read_ahead[static_cast<size_t>(handle)];
    while (ahead.position >= 0 && done < count) {
        if (ahead.position >= ahead.start && ahead.position < ahead.start + static_cast<int64_t>(ahead.held)) {
            const std::size_t at = static_cast<std::size_t>(ahead.position - ahead.start);
            const std::size_t n = std::min<std::size_t>(ahead.held - at, count - done);
            std::memcpy(bytes + done, ahead.bytes.data() + at, n);
            done = static_cast<uint16_t>(done + n);
            ahead.position += static_cast<int64_t>(n);
            continue;
        }
        // Refilled from DOS's pointer, where the kernel's is elsewhere.
        if (ahead.position != ahead.start + static_cast<int64_t>(ahead.held) &&
            ::lseek(fd, static_cast<off_t>(ahead.position), SEEK_SET) != static_cast<off_t>(ahead.position))
            return done;
        ahead.start = ahead.position;
        ahead.held = 0;
        ssize_t got = 0;
        do got = ::read(fd, ahead.bytes.data(), ahead.bytes.size());
        while (got < 0 && errno == EINTR);
        if (got <= 0) return done;
        ahead.held = static_cast<std::size_t>(got);
    }
    while (done < count) {
        const ssize_t got = ::read(fd, bytes + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done = static_cast<uint16_t>(done + got);
    }
    return done;
}
