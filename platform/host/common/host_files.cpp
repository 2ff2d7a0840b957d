// DOS file handles on a POSIX host.  A DOS handle is a small number into the
// process's file table; here it indexes a table of host descriptors.  As in
// DOS, 0 to 4 belong to the standard devices (never handed out, never
// closed here) and a new handle is the lowest free one from 5 on.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "platform/host/common/host_common.h"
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

int descriptor_of(FileHandle handle) {
    if (handle < first_handle || handle >= handle_limit)
        return -1;
    return descriptors[static_cast<size_t>(handle)];
}

// Takes over fd under a new handle; closes it when the table is full.
FileHandle adopt(int fd) {
    if (fd < 0)
        return no_handle;
    for (int handle = first_handle; handle < handle_limit; ++handle) {
        if (descriptors[static_cast<size_t>(handle)] < 0) {
            descriptors[static_cast<size_t>(handle)] = fd;
            return static_cast<FileHandle>(handle);
        }
    }
    ::close(fd);
    return no_handle;
}

// Opens a host path for reading; DOS cannot open a directory as a file.
FileHandle open_for_reading(const char* host_path, int extra_flags) {
    const int fd = ::open(host_path, O_RDONLY | O_CLOEXEC | extra_flags);
    if (fd < 0)
        return no_handle;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return no_handle;
    }
    return adopt(fd);
}

}  // namespace

void close_all_handles() {
    for (int& fd : descriptors) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

}  // namespace host::detail

namespace host {

FileHandle open_host_file(const std::string& path) {
    return detail::open_for_reading(path.c_str(), 0);
}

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
        if (location.outcome != Outcome::found || location.dos.trailing_separator)
            return no_handle;
        return host::detail::open_for_reading(location.real.c_str(), O_NOFOLLOW);
    });
}

// 3Ch, CX=0: a new file takes the name as given; an existing one (found
// case-blind) keeps its name and is cut to length 0.  DOS opens the result
// for reading and writing.
FileHandle create_file(const char* path) {
    return host::detail::without_exceptions(no_handle, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if ((location.outcome != Outcome::found && location.outcome != Outcome::final_missing) ||
            location.dos.names.empty() || location.dos.trailing_separator)
            return no_handle;
        const int fd =
            ::open(location.real.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        return host::detail::adopt(fd);
    });
}

// 3Fh: DOS delivers all it can; fewer bytes only at the end of the file.
uint16_t read_bytes(FileHandle handle, void* buffer, uint16_t count) {
    const int fd = descriptor_of(handle);
    if (fd < 0 || buffer == nullptr)
        return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    uint16_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, bytes + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done = static_cast<uint16_t>(done + got);
    }
    return done;
}

// 40h: a short count means the disk is full.  A count of 0 writes nothing
// and, as in DOS, cuts or extends the file to the current position.
uint16_t write_bytes(FileHandle handle, const void* buffer, uint16_t count) {
    const int fd = descriptor_of(handle);
    if (fd < 0)
        return 0;
    if (count == 0) {
        const off_t position = ::lseek(fd, 0, SEEK_CUR);
        if (position >= 0)
            (void)::ftruncate(fd, position);
        return 0;
    }
    if (buffer == nullptr)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    uint16_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done = static_cast<uint16_t>(done + put);
    }
    return done;
}

void close_file(FileHandle handle) {
    const int fd = descriptor_of(handle);
    if (fd < 0)
        return;
    ::close(fd);
    host::detail::descriptors[static_cast<size_t>(handle)] = -1;
}

// 42h.  DOS would accept a position before the start and fail only at the
// next read; here such a move fails at once and leaves the pointer where it
// was.  So does a position that the unsigned 32-bit answer cannot carry.
uint32_t seek_file(FileHandle handle, int32_t offset, SeekOrigin origin) {
    const int fd = descriptor_of(handle);
    if (fd < 0)
        return seek_failed;
    int64_t base = 0;
    switch (origin) {
    case SeekOrigin::start:
        base = 0;
        break;
    case SeekOrigin::current:
        base = ::lseek(fd, 0, SEEK_CUR);
        break;
    case SeekOrigin::end: {
        struct stat st {};
        base = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
        break;
    }
    default:
        return seek_failed;
    }
    if (base < 0)
        return seek_failed;
    const int64_t target = base + offset;
    if (target < 0 || target > largest_position)
        return seek_failed;
    if (::lseek(fd, static_cast<off_t>(target), SEEK_SET) != static_cast<off_t>(target))
        return seek_failed;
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
    if (fd < 0)
        return false;
    std::tm local{};
    local.tm_year = 80 + (dos_date >> 9);
    local.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
    local.tm_mday = dos_date & 0x1F;
    local.tm_hour = dos_time >> 11;
    local.tm_min = (dos_time >> 5) & 0x3F;
    local.tm_sec = (dos_time & 0x1F) * 2;
    local.tm_isdst = -1;
    const std::time_t moment = std::mktime(&local);
    if (moment == static_cast<std::time_t>(-1))
        return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {moment, 0}};
    return ::futimens(fd, times) == 0;
}
