// DOS file handles on a POSIX host.  A DOS handle is a small number into the
// process's file table; here it indexes a table of host descriptors.  As in
// DOS, 0 to 4 belong to the standard devices (never handed out, never
// closed here) and a new handle is the lowest free one from 5 on.
//
// Only regular files are ever created or cut: a FIFO, a device or a socket
// at a name is refused before it is opened, as DOS would refuse a name
// that its own devices take.  Staged creation (host_platform.h) writes a
// new file under a temporary name and renames it into place afterwards.
//
// A host file can be more than DOS's one file of one name, and creation
// keeps what DOS promises, that only the file at the name is touched:
//   - A file with more than one name (a hard link, perhaps to a file
//     outside every drive) is not cut: a new empty file takes the name,
//     and the other names keep their contents.
//   - A file that a handle here has open (the installer reading its own
//     file) is neither cut nor replaced: its reader would lose the rest of
//     it, and the user the program.  Creating it fails.
//   - A created file whose name stops leading to it while it is written
//     (it, or a directory above it, removed or moved away, even the
//     drive's own root) fails its next write: what was written would be
//     found nowhere on the drive.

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

#include "platform/host/common/host_common.h"
#include "platform/host/common/temporary_file.h"
#include "platform/host/host_platform.h"

namespace host::detail {

namespace {

constexpr int first_handle = 5;
// DOS 3.3 and later allow up to 255 handles per process (function 67h).
constexpr int handle_limit = 255;

std::array<int, handle_limit> descriptors = [] {
    std::array<int, handle_limit> table{};
    table.fill(-1);
    return table;
}();
// Handles opened on a read-only drive, whose stamps may not be set.
std::array<bool, handle_limit> on_read_only_drive{};

std::string last_error_text;

// The files that create_file made, by handle: the host path each was made
// under and the file it was, so that every write can check that the path
// still leads there.  An empty path: not a created file.
struct CreatedFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};
std::array<CreatedFile, handle_limit> created_files;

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

bool staging = false;
// The staged file, and the name it is to take.
TemporaryFile staged;
std::string staged_target;
// The handle of the staged file while it is open.  Its descriptor stays
// the staged file's own, which holds the lock and sets the mode and the
// stamp after the handle is closed: closing the handle only lets go of
// it, and settling the file lets go of a handle still open.
FileHandle staged_handle = no_handle;

void let_go_of_staged_handle() {
    if (staged_handle == no_handle) return;
    descriptors[static_cast<size_t>(staged_handle)] = -1;
    created_files[static_cast<size_t>(staged_handle)].path.clear();
    staged_handle = no_handle;
}

mode_t new_file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0644 & ~mask);
    }();
    return mode;
}

// The DOS packed date and time as a moment, -1 when mktime cannot make one
// (see set_file_stamp).
std::time_t moment_of(uint16_t dos_time, uint16_t dos_date) {
    // The files of one installer mostly share a stamp, and mktime looks at
    // the time zone's file each time: the last answer is kept for the same
    // stamp in the same zone (TZ as it stands).
    static uint32_t last_stamp = 0;
    static std::time_t last_moment = -1;
    static std::string last_zone;
    const uint32_t stamp = static_cast<uint32_t>(dos_date) << 16 | dos_time;
    const char* zone_now = std::getenv("TZ");
    const std::string zone = zone_now == nullptr ? std::string(1, '\0') : std::string(zone_now);
    if (last_moment != -1 && stamp == last_stamp && zone == last_zone) return last_moment;
    std::tm local{};
    local.tm_year = 80 + (dos_date >> 9);
    local.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
    local.tm_mday = dos_date & 0x1F;
    local.tm_hour = dos_time >> 11;
    local.tm_min = (dos_time >> 5) & 0x3F;
    local.tm_sec = (dos_time & 0x1F) * 2;
    local.tm_isdst = -1;
    last_moment = std::mktime(&local);
    last_stamp = stamp;
    last_zone = zone;
    return last_moment;
}

int descriptor_of(FileHandle handle) {
    if (handle < first_handle || handle >= handle_limit) return -1;
    return descriptors[static_cast<size_t>(handle)];
}

// Takes over fd under a new handle; closes it when the table is full,
// unless it is the staged file's (owned false).
FileHandle adopt(int fd, bool owned = true) {
    if (fd < 0) return no_handle;
    for (int handle = first_handle; handle < handle_limit; ++handle) {
        if (descriptors[static_cast<size_t>(handle)] < 0) {
            descriptors[static_cast<size_t>(handle)] = fd;
            on_read_only_drive[static_cast<size_t>(handle)] = false;
            created_files[static_cast<size_t>(handle)].path.clear();
            read_ahead[static_cast<size_t>(handle)].position = -1;
            return static_cast<FileHandle>(handle);
        }
    }
    if (owned) ::close(fd);
    set_last_error(std::strerror(EMFILE));
    return no_handle;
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

// Whether a handle of this table has the file open.
bool open_here(const struct stat& file) {
    for (const int fd : descriptors) {
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino) return true;
    }
    return false;
}

// Notes the handle as a file made under path (see write_bytes).
void remember_created(FileHandle handle, const char* path) {
    const int fd = descriptor_of(handle);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return;
    created_files[static_cast<size_t>(handle)] = CreatedFile{path, st.st_dev, st.st_ino};
}

// Whether the host path that a created file was made under still leads to
// it; true for every other handle.
bool still_at_its_name(FileHandle handle) {
    if (handle < first_handle || handle >= handle_limit) return true;
    const CreatedFile& file = created_files[static_cast<size_t>(handle)];
    if (file.path.empty()) return true;
    struct stat st {};
    return ::lstat(file.path.c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode;
}

}  // namespace

void close_all_handles() {
    let_go_of_staged_handle();
    for (int& fd : descriptors) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    for (CreatedFile& file : created_files) file.path.clear();
    for (ReadAhead& ahead : read_ahead) ahead = {};
}

void set_last_error(std::string why) { last_error_text = std::move(why); }
void set_last_error_from_errno(int error_number) { last_error_text = std::strerror(error_number); }

}  // namespace host::detail

namespace host {

FileHandle open_host_file(const std::string& path) { return detail::open_for_reading(path.c_str(), 0); }

void set_staged_creation(bool on) {
    discard_staged_file();
    detail::note_free_targets(on);
    // One installation of the signal handlers for all the files staged.
    if (on && !detail::staging) hold_signal_handlers();
    if (!on && detail::staging) release_signal_handlers();
    detail::staging = on;
}

void discard_staged_file() {
    detail::let_go_of_staged_handle();
    detail::staged.discard();
    detail::staged_target.clear();
}

bool place_staged_file(bool replace) {
    if (detail::staged.path()[0] == 0) {
        detail::set_last_error("no file is staged");
        return false;
    }
    detail::let_go_of_staged_handle();
    const bool placed = detail::staged.place(detail::staged_target, replace);
    if (!placed) detail::set_last_error_from_errno(errno);
    detail::staged_target.clear();
    return placed;
}

bool stamp_staged_file(uint16_t dos_time, uint16_t dos_date) {
    const std::time_t moment = detail::moment_of(dos_time, dos_date);
    if (detail::staged.path()[0] == 0 || moment == static_cast<std::time_t>(-1)) return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {moment, 0}};
    return detail::staged.stamp(times);
}

std::string last_file_error() { return detail::last_error_text; }

}  // namespace host

namespace {

using host::detail::descriptor_of;
using Outcome = host::detail::HostLocation::Outcome;

// The largest position that the 32-bit answer carries apart from seek_failed.
constexpr int64_t largest_position = 0xFFFFFFFE;

}  // namespace

// 3Dh, AL=00h.  The located path has every link resolved; O_NOFOLLOW keeps
// a link that appears there afterwards from being followed.
FileHandle open_file(const char* path) {
    return host::detail::without_exceptions(no_handle, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome != Outcome::found || location.dos.trailing_separator) return no_handle;
        struct stat st {};
        if (::stat(location.real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return no_handle;  // never a FIFO, device or socket
        const FileHandle handle = host::detail::open_for_reading(location.real.c_str(), O_NOFOLLOW);
        if (handle != no_handle) {
            host::detail::on_read_only_drive[static_cast<size_t>(handle)] =
                host::detail::drive_is_read_only(location.dos.drive);
        }
        return handle;
    });
}

namespace {

// A handle for the file just staged, which is to take the name target.
FileHandle adopt_staged(const std::string& target) {
    using namespace host::detail;
    staged_target = target;
    const FileHandle handle = adopt(staged.fd(), false);
    if (handle == no_handle) {
        host::discard_staged_file();
        return no_handle;
    }
    staged_handle = handle;
    remember_created(handle, staged.path());
    return handle;
}

// The staged form of create_file: a new file beside the name, nothing at
// the name touched.
FileHandle create_staged(const host::detail::HostLocation& location) {
    using namespace host::detail;
    host::discard_staged_file();
    // Where nothing is, the file is made at its name and saves the rename;
    // something that appeared there since the name was looked up keeps it
    // from being made there (EEXIST), and the temporary name is used.
    const bool made_in_place = location.outcome == Outcome::final_missing &&
                               staged.create_in_place(location.entry, new_file_mode());
    if (!made_in_place && !create_beside(location.entry, staged)) return no_handle;
    return adopt_staged(location.entry);
}

// The staged form of create_file for a name that look_up_target found
// free, made where it found it (see host_platform.h); no_handle when it
// cannot be, and the name is looked up as always.
FileHandle create_noted(const std::string& free_at) {
    using namespace host::detail;
    host::discard_staged_file();
    if (!staged.create_in_place(free_at, new_file_mode(), true)) return no_handle;
    return adopt_staged(free_at);
}

// A new empty file in place of the file of more than one name at path
// (every link resolved), whose mode it takes: the rename replaces that one
// name, and the file's other names keep it whole.  The new file's
// descriptor, or -1.
int replace_with_new_file(const std::string& path, const struct stat& old) {
    using namespace host::detail;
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

// 3Ch, CX=0: a new file takes the name as given; an existing one (found
// case-blind) keeps its name and is cut to length 0.  DOS opens the result
// for reading and writing.  Something other than a regular file at the
// name is never opened: DOS would see a device there, not a file to cut.
FileHandle create_file(const char* path) {
    return host::detail::without_exceptions(no_handle, [&] {
        if (std::string free_at; host::detail::staging && host::detail::take_free_target(path, free_at))
            if (const FileHandle handle = create_noted(free_at); handle != no_handle) return handle;
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome == Outcome::escapes) {
            host::detail::set_last_error("a symbolic link there leads outside the drive");
            return no_handle;
        }
        if ((location.outcome != Outcome::found && location.outcome != Outcome::final_missing) ||
            location.dos.names.empty() || location.dos.trailing_separator) {
            host::detail::set_last_error(std::strerror(ENOENT));
            return no_handle;
        }
        if (host::detail::drive_is_read_only(location.dos.drive)) {
            host::detail::set_last_error("the drive is write-protected");
            return no_handle;
        }
        if (location.outcome == Outcome::found) {
            struct stat st {};
            if (::stat(location.real.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
                host::detail::set_last_error(S_ISDIR(st.st_mode) ? "a directory is there"
                                                                 : "a FIFO, device or socket is there");
                return no_handle;
            }
        }
        if (host::detail::staging) return create_staged(location);
        // Opened as it is, not cut yet: what it is decides how it becomes
        // empty, and the checks are made on the file opened, not the name.
        int fd = ::open(location.real.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
        if (fd < 0) {
            host::detail::set_last_error_from_errno(errno);
            return no_handle;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);  // something else took the name meanwhile
            host::detail::set_last_error("a FIFO, device or socket is there");
            return no_handle;
        }
        if (host::detail::open_here(st)) {
            ::close(fd);
            host::detail::set_last_error("the file is open for reading (the installer's own file)");
            return no_handle;
        }
        if (st.st_nlink > 1) {
            const int own = replace_with_new_file(location.real, st);
            ::close(fd);
            if (own < 0) return no_handle;
            fd = own;
        } else if (::ftruncate(fd, 0) != 0) {
            host::detail::set_last_error_from_errno(errno);
            ::close(fd);
            return no_handle;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const FileHandle handle = host::detail::adopt(fd);
        host::detail::remember_created(handle, location.real.c_str());
        return handle;
    });
}

// 3Fh: DOS delivers all it can; fewer bytes only at the end of the file.
uint16_t read_bytes(FileHandle handle, void* buffer, uint16_t count) {
    const int fd = descriptor_of(handle);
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

// 40h: a short count means the disk is full.  A count of 0 writes nothing
// and, as in DOS, cuts or extends the file to the current position.
// A created file that its name no longer leads to has been written into
// nothing that the drive shows: the write fails (see the top of the file).
uint16_t write_bytes(FileHandle handle, const void* buffer, uint16_t count) {
    const int fd = descriptor_of(handle);
    if (fd < 0) return 0;
    if (count == 0) {
        const off_t position = ::lseek(fd, 0, SEEK_CUR);
        if (position >= 0) (void)::ftruncate(fd, position);
        return 0;
    }
    if (buffer == nullptr) return 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    uint16_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            host::detail::set_last_error_from_errno(put < 0 ? errno : ENOSPC);
            break;
        }
        done = static_cast<uint16_t>(done + put);
    }
    if (!host::detail::still_at_its_name(handle)) {
        host::detail::set_last_error("the file, or a directory above it, was removed or moved while it was written");
        return 0;
    }
    return done;
}

void close_file(FileHandle handle) {
    const int fd = descriptor_of(handle);
    if (fd < 0) return;
    if (handle == host::detail::staged_handle)
        host::detail::staged_handle = no_handle;  // the staged file's to close
    else
        ::close(fd);
    host::detail::descriptors[static_cast<size_t>(handle)] = -1;
    host::detail::created_files[static_cast<size_t>(handle)].path.clear();
    host::detail::read_ahead[static_cast<size_t>(handle)] = {};
}

// 42h.  DOS would accept a position before the start and fail only at the
// next read; here such a move fails at once and leaves the pointer where it
// was.  So does a position that the unsigned 32-bit answer cannot carry.
uint32_t seek_file(FileHandle handle, int32_t offset, SeekOrigin origin) {
    const int fd = descriptor_of(handle);
    if (fd < 0) return seek_failed;
    int64_t base = 0;
    switch (origin) {
        case SeekOrigin::start:
            base = 0;
            break;
        case SeekOrigin::current:
            base = host::detail::read_ahead[static_cast<size_t>(handle)].position >= 0
                       ? host::detail::read_ahead[static_cast<size_t>(handle)].position
                       : ::lseek(fd, 0, SEEK_CUR);
            break;
        case SeekOrigin::end: {
            struct stat st {};
            base = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
            break;
        }
        default:
            return seek_failed;
    }
    if (base < 0) return seek_failed;
    const int64_t target = base + offset;
    if (target < 0 || target > largest_position) return seek_failed;
    // A file read ahead moves only DOS's pointer; the next read goes there.
    if (host::detail::read_ahead[static_cast<size_t>(handle)].position >= 0) {
        host::detail::read_ahead[static_cast<size_t>(handle)].position = target;
        return static_cast<uint32_t>(target);
    }
    if (::lseek(fd, static_cast<off_t>(target), SEEK_SET) != static_cast<off_t>(target)) return seek_failed;
    return static_cast<uint32_t>(target);
}

// 57h, AL=01h.  DOS stores the packed pair as it is, in local time:
//   time  bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
//   date  bits 15-9 years since 1980, 8-5 month, 4-0 day
// The host keeps a moment in time, so the pair is read as local time (with
// the daylight saving rule of that date); fields out of range (month 0,
// 25 o'clock) roll over as mktime rolls them.  Only the modification time
// changes.  The descriptor's access mode does not matter, as in DOS.
bool set_file_stamp(FileHandle handle, uint16_t dos_time, uint16_t dos_date) {
    const int fd = descriptor_of(handle);
    if (fd < 0 || host::detail::on_read_only_drive[static_cast<size_t>(handle)]) return false;
    const std::time_t moment = host::detail::moment_of(dos_time, dos_date);
    if (moment == static_cast<std::time_t>(-1)) return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {moment, 0}};
    return ::futimens(fd, times) == 0;
}

bool set_directory_stamp(const char* path, uint16_t dos_time, uint16_t dos_date) {
    return host::detail::without_exceptions(false, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome != host::detail::HostLocation::Outcome::found ||
            host::detail::drive_is_read_only(location.dos.drive))
            return false;
        const std::time_t moment = host::detail::moment_of(dos_time, dos_date);
        if (moment == static_cast<std::time_t>(-1)) return false;
        const struct timespec times[2] = {{0, UTIME_OMIT}, {moment, 0}};
        return ::utimensat(AT_FDCWD, location.real.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
    });
}

// 41h.  DOS deletes neither a directory nor a read-only file (one whose
// owner may not write it, as get_file_attributes reports it); a symbolic
// link is removed as a name, and what it names stays.  Nor is a file that
// a handle here has open deleted (in a run, the installer's own file):
// DOS without SHARE would free clusters that the open handle still reads.
bool delete_file(const char* path) {
    return host::detail::without_exceptions(false, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome != Outcome::found || location.dos.trailing_separator) return false;
        if (host::detail::drive_is_read_only(location.dos.drive)) {
            host::detail::set_last_error("the drive is write-protected");
            return false;
        }
        struct stat st {};
        if (::stat(location.real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)
            return false;
        if (host::detail::open_here(st)) {
            host::detail::set_last_error("the file is open for reading (the installer's own file)");
            return false;
        }
        if (::unlink(location.entry.c_str()) == 0) return true;
        host::detail::set_last_error_from_errno(errno);
        return false;
    });
}

// 56h.  Only a regular file moves, only on its own drive, and never onto a
// name that something already has.
bool rename_file(const char* from, const char* to) {
    return host::detail::without_exceptions(false, [&] {
        const host::detail::HostLocation source = host::detail::locate(from);
        const host::detail::HostLocation target = host::detail::locate(to);
        if (source.outcome != Outcome::found || source.dos.trailing_separator ||
            target.outcome != Outcome::final_missing || target.dos.trailing_separator ||
            source.dos.drive != target.dos.drive || host::detail::drive_is_read_only(source.dos.drive))
            return false;
        struct stat st {};
        if (::lstat(source.entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        if (host::rename_exclusively(source.entry.c_str(), target.entry.c_str())) return true;
        host::detail::set_last_error_from_errno(errno);
        return false;
    });
}
