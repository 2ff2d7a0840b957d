// DOS file handles on a Windows host: the table of DOS handles holds the
// C runtime's descriptors of Win32 file handles.  As in DOS, 0 to 4 belong to the standard devices
// (never handed out, never closed here) and a new handle is the lowest
// free one from 5 on.
//
// Files are opened with every share mode, FILE_SHARE_DELETE included, so
// that a file being read can still be replaced as a name, as on Linux.
// Only regular files are ever created or cut: a device at a name (CON,
// NUL, COM1 and the rest, which Windows keeps in every directory) or a
// directory is refused before it is opened.  Staged creation
// (host_platform.h) writes a new file under a temporary name and renames
// it into place with MoveFileEx, which replaces a name without writing
// through it.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/host/common/host_common.h"
#include "platform/host/common/host_fs.h"
#include "platform/host/common/temporary_file.h"
#include "platform/host/host_platform.h"
#include "platform/windows/common/windows_text.h"

namespace host::detail {

namespace {

using host::windows::api_path;

constexpr int first_handle = 5;
// DOS 3.3 and later allow up to 255 handles per process (function 67h).
constexpr int handle_limit = 255;
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::array<int, handle_limit> descriptors = [] {
    std::array<int, handle_limit> table{};
    table.fill(-1);
    return table;
}();
// Handles opened on a read-only drive, whose stamps may not be set.
std::array<bool, handle_limit> on_read_only_drive{};

std::string last_error_text;

bool staging = false;
// The staged file, and the name it is to take.
TemporaryFile staged;
std::string staged_target;

void set_last_error_from_windows() { set_last_error_from_errno(host::windows::errno_of(::GetLastError())); }

// The DOS packed date and time as a moment, -1 when mktime cannot make one
// (see set_file_stamp).
std::time_t moment_of(uint16_t dos_time, uint16_t dos_date) {
    std::tm local{};
    local.tm_year = 80 + (dos_date >> 9);
    local.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
    local.tm_mday = dos_date & 0x1F;
    local.tm_hour = dos_time >> 11;
    local.tm_min = (dos_time >> 5) & 0x3F;
    local.tm_sec = (dos_time & 0x1F) * 2;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// A moment as Windows counts it: 100 ns steps since 1601.
FILETIME file_time_of(std::time_t moment) {
    const uint64_t ticks = (static_cast<uint64_t>(moment) + 11644473600u) * 10000000u;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

bool stamp(HANDLE handle, uint16_t dos_time, uint16_t dos_date) {
    const std::time_t moment = moment_of(dos_time, dos_date);
    if (moment == static_cast<std::time_t>(-1) || moment < 0) return false;
    const FILETIME written = file_time_of(moment);
    return ::SetFileTime(handle, nullptr, nullptr, &written) != 0;
}

HANDLE handle_of(FileHandle handle) {
    if (handle < first_handle || handle >= handle_limit) return INVALID_HANDLE_VALUE;
    const int fd = descriptors[static_cast<size_t>(handle)];
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// Takes over a descriptor under a new DOS handle; closes it when the
// table is full.
FileHandle adopt(int fd) {
    if (fd < 0) return no_handle;
    for (int handle = first_handle; handle < handle_limit; ++handle) {
        if (descriptors[static_cast<size_t>(handle)] < 0) {
            descriptors[static_cast<size_t>(handle)] = fd;
            on_read_only_drive[static_cast<size_t>(handle)] = false;
            return static_cast<FileHandle>(handle);
        }
    }
    ::_close(fd);
    set_last_error(std::strerror(EMFILE));
    return no_handle;
}

// Takes over a Win32 handle as a descriptor under a new DOS handle.
FileHandle adopt_handle(HANDLE file, int access) {
    if (file == INVALID_HANDLE_VALUE) return no_handle;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), access | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        set_last_error(std::strerror(EMFILE));
        return no_handle;
    }
    return adopt(fd);
}

// Whether an open handle is a file on a disk (not a device, not a directory).
bool is_disk_file(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opens a host path for reading; DOS cannot open a directory as a file.
FileHandle open_for_reading(const std::string& path, DWORD extra_flags) {
    const HANDLE file = ::CreateFileW(api_path(path).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | extra_flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return no_handle;
    if (!is_disk_file(file)) {
        ::CloseHandle(file);
        return no_handle;
    }
    return adopt_handle(file, _O_RDONLY);
}

}  // namespace

void close_all_handles() {
    for (int& fd : descriptors) {
        if (fd >= 0) ::_close(fd);
        fd = -1;
    }
}

void set_last_error(std::string why) { last_error_text = std::move(why); }
void set_last_error_from_errno(int error_number) { last_error_text = std::strerror(error_number); }

}  // namespace host::detail

namespace host {

FileHandle open_host_file(const std::string& path) { return detail::open_for_reading(path, 0); }

void set_staged_creation(bool on) {
    discard_staged_file();
    // One installation of the console control handler for all the files staged.
    if (on && !detail::staging) hold_signal_handlers();
    if (!on && detail::staging) release_signal_handlers();
    detail::staging = on;
}

void discard_staged_file() {
    detail::staged.discard();
    detail::staged_target.clear();
}

bool place_staged_file(bool replace) {
    if (detail::staged.path()[0] == 0) {
        detail::set_last_error("no file is staged");
        return false;
    }
    const bool placed = detail::staged.place(detail::staged_target, replace);
    if (!placed) detail::set_last_error_from_errno(errno);
    detail::staged_target.clear();
    return placed;
}

bool stamp_staged_file(uint16_t dos_time, uint16_t dos_date) {
    if (detail::staged.path()[0] == 0) return false;
    const HANDLE file = ::CreateFileW(detail::api_path(detail::staged.path()).c_str(), FILE_WRITE_ATTRIBUTES,
                                      detail::share_all, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool stamped = detail::stamp(file, dos_time, dos_date);
    ::CloseHandle(file);
    return stamped;
}

std::string last_file_error() { return detail::last_error_text; }

}  // namespace host

namespace {

using host::detail::handle_of;
using Outcome = host::detail::HostLocation::Outcome;

// The largest position that the 32-bit answer carries apart from seek_failed.
constexpr int64_t largest_position = 0xFFFFFFFE;

}  // namespace

// 3Dh, AL=00h.  The located path has every link resolved;
// FILE_FLAG_OPEN_REPARSE_POINT keeps a link that appears there afterwards
// from being followed.
FileHandle open_file(const char* path) {
    return host::detail::without_exceptions(no_handle, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome != Outcome::found || location.dos.trailing_separator) return no_handle;
        if (host::detail::entry_kind(location.real, true) != host::detail::EntryKind::regular_file) return no_handle;
        const FileHandle handle = host::detail::open_for_reading(location.real, FILE_FLAG_OPEN_REPARSE_POINT);
        if (handle != no_handle)
            host::detail::on_read_only_drive[static_cast<size_t>(handle)] =
                host::detail::drive_is_read_only(location.dos.drive);
        return handle;
    });
}

namespace {

// The staged form of create_file: a new file beside the name, nothing at
// the name touched.
FileHandle create_staged(const host::detail::HostLocation& location) {
    using namespace host::detail;
    host::discard_staged_file();
    const size_t slash = location.entry.rfind('/');
    if (slash == std::string::npos) return no_handle;
    if (!staged.create_beside(location.entry, 0644)) {
        set_last_error_from_errno(errno);
        return no_handle;
    }
    staged_target = location.entry;
    const FileHandle handle = adopt(staged.take_fd());
    if (handle == no_handle) host::discard_staged_file();
    return handle;
}

}  // namespace

// A directory's date and time, as a folder record gives it; a link is
// stamped itself, never what it leads to.
bool set_directory_stamp(const char* path, uint16_t dos_time, uint16_t dos_date) {
    return host::detail::without_exceptions(false, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome != host::detail::HostLocation::Outcome::found ||
            host::detail::drive_is_read_only(location.dos.drive))
            return false;
        const HANDLE directory =
            ::CreateFileW(host::detail::api_path(location.real).c_str(), FILE_WRITE_ATTRIBUTES, host::detail::share_all,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (directory == INVALID_HANDLE_VALUE) return false;
        const bool stamped = host::detail::stamp(directory, dos_time, dos_date);
        ::CloseHandle(directory);
        return stamped;
    });
}

namespace {

// Whether a handle of this table has the file at path open.
bool open_here(const std::string& path) {
    const HANDLE file =
        ::CreateFileW(host::detail::api_path(path).c_str(), FILE_READ_ATTRIBUTES, host::detail::share_all, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION wanted{};
    const bool known = ::GetFileInformationByHandle(file, &wanted) != 0;
    ::CloseHandle(file);
    if (!known) return false;
    for (FileHandle handle = host::detail::first_handle; handle < host::detail::handle_limit; ++handle) {
        const HANDLE open = handle_of(handle);
        BY_HANDLE_FILE_INFORMATION info{};
        if (open != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(open, &info) != 0 &&
            info.dwVolumeSerialNumber == wanted.dwVolumeSerialNumber && info.nFileIndexHigh == wanted.nFileIndexHigh &&
            info.nFileIndexLow == wanted.nFileIndexLow)
            return true;
    }
    return false;
}

}  // namespace

// 3Ch, CX=0: a new file takes the name as given; an existing one (found
// case-blind) keeps its name and is cut to length 0.  DOS opens the result
// for reading and writing.  Something other than a regular file at the
// name is never opened: DOS would see a device there, not a file to cut.
FileHandle create_file(const char* path) {
    return host::detail::without_exceptions(no_handle, [&] {
        using host::detail::EntryKind;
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
        if (host::windows::is_reserved_name(location.dos.names.back())) {
            host::detail::set_last_error("Windows keeps that name for a device");
            return no_handle;
        }
        if (location.outcome == Outcome::found) {
            const EntryKind kind = host::detail::entry_kind(location.real, true);
            if (kind != EntryKind::regular_file && kind != EntryKind::absent) {
                host::detail::set_last_error(kind == EntryKind::directory ? "a directory is there"
                                                                          : "a FIFO, device or socket is there");
                return no_handle;
            }
        }
        if (host::detail::staging) return create_staged(location);
        HANDLE file = ::CreateFileW(host::detail::api_path(location.real).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    host::detail::share_all, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            host::detail::set_last_error_from_windows();
            return no_handle;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!host::detail::is_disk_file(file) || ::GetFileInformationByHandle(file, &info) == 0) {
            ::CloseHandle(file);  // something else took the name meanwhile
            host::detail::set_last_error("a FIFO, device or socket is there");
            return no_handle;
        }
        ::CloseHandle(file);
        if (open_here(location.real)) {
            host::detail::set_last_error("the file is open for reading (the installer's own file)");
            return no_handle;
        }
        // A file with other names (hard links) keeps its contents: the name
        // gets a new file of its own instead of being cut.
        const std::wstring name = host::detail::api_path(location.real);
        if (info.nNumberOfLinks > 1 && ::DeleteFileW(name.c_str()) == 0) {
            host::detail::set_last_error_from_windows();
            return no_handle;
        }
        file = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, host::detail::share_all, nullptr,
                             info.nNumberOfLinks > 1 ? CREATE_NEW : OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            host::detail::set_last_error_from_windows();
            return no_handle;
        }
        ::SetEndOfFile(file);
        return host::detail::adopt_handle(file, _O_RDWR);
    });
}

// 3Fh: DOS delivers all it can; fewer bytes only at the end of the file.
uint16_t read_bytes(FileHandle handle, void* buffer, uint16_t count) {
    const HANDLE file = handle_of(handle);
    if (file == INVALID_HANDLE_VALUE || buffer == nullptr) return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    uint16_t done = 0;
    while (done < count) {
        DWORD got = 0;
        if (::ReadFile(file, bytes + done, count - done, &got, nullptr) == 0 || got == 0) break;
        done = static_cast<uint16_t>(done + got);
    }
    return done;
}

// 40h: a short count means the disk is full.  A count of 0 writes nothing
// and, as in DOS, cuts or extends the file to the current position.
uint16_t write_bytes(FileHandle handle, const void* buffer, uint16_t count) {
    const HANDLE file = handle_of(handle);
    if (file == INVALID_HANDLE_VALUE) return 0;
    if (count == 0) {
        ::SetEndOfFile(file);
        return 0;
    }
    if (buffer == nullptr) return 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    uint16_t done = 0;
    while (done < count) {
        DWORD put = 0;
        if (::WriteFile(file, bytes + done, count - done, &put, nullptr) == 0 || put == 0) {
            if (put == 0 && ::GetLastError() == ERROR_SUCCESS)
                host::detail::set_last_error_from_errno(ENOSPC);
            else
                host::detail::set_last_error_from_windows();
            break;
        }
        done = static_cast<uint16_t>(done + put);
    }
    return done;
}

void close_file(FileHandle handle) {
    if (handle_of(handle) == INVALID_HANDLE_VALUE) return;
    ::_close(host::detail::descriptors[static_cast<size_t>(handle)]);
    host::detail::descriptors[static_cast<size_t>(handle)] = -1;
}

// 42h.  DOS would accept a position before the start and fail only at the
// next read; here such a move fails at once and leaves the pointer where it
// was.  So does a position that the unsigned 32-bit answer cannot carry.
uint32_t seek_file(FileHandle handle, int32_t offset, SeekOrigin origin) {
    const HANDLE file = handle_of(handle);
    if (file == INVALID_HANDLE_VALUE) return seek_failed;
    int64_t base = 0;
    LARGE_INTEGER answer{};
    switch (origin) {
        case SeekOrigin::start:
            base = 0;
            break;
        case SeekOrigin::current:
            base = ::SetFilePointerEx(file, LARGE_INTEGER{}, &answer, FILE_CURRENT) != 0 ? answer.QuadPart : -1;
            break;
        case SeekOrigin::end:
            base = ::GetFileSizeEx(file, &answer) != 0 ? answer.QuadPart : -1;
            break;
        default:
            return seek_failed;
    }
    if (base < 0) return seek_failed;
    const int64_t target = base + offset;
    if (target < 0 || target > largest_position) return seek_failed;
    LARGE_INTEGER to{};
    to.QuadPart = target;
    if (::SetFilePointerEx(file, to, nullptr, FILE_BEGIN) == 0) return seek_failed;
    return static_cast<uint32_t>(target);
}

// 57h, AL=01h.  DOS stores the packed pair as it is, in local time:
//   time  bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
//   date  bits 15-9 years since 1980, 8-5 month, 4-0 day
// The host keeps a moment in time, so the pair is read as local time (with
// the daylight saving rule of that date); fields out of range (month 0,
// 25 o'clock) roll over as mktime rolls them.  Only the modification time
// changes.
bool set_file_stamp(FileHandle handle, uint16_t dos_time, uint16_t dos_date) {
    const HANDLE file = handle_of(handle);
    if (file == INVALID_HANDLE_VALUE || host::detail::on_read_only_drive[static_cast<size_t>(handle)]) return false;
    return host::detail::stamp(file, dos_time, dos_date);
}

// 41h.  DOS deletes neither a directory nor a read-only file; a link is
// removed as a name, and what it names stays.  Nor is a file that a handle
// here has open deleted (in a run, the installer's own file).
bool delete_file(const char* path) {
    return host::detail::without_exceptions(false, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome != Outcome::found || location.dos.trailing_separator) return false;
        if (host::detail::drive_is_read_only(location.dos.drive)) {
            host::detail::set_last_error("the drive is write-protected");
            return false;
        }
        if (host::detail::entry_kind(location.real, true) != host::detail::EntryKind::regular_file ||
            !host::detail::owner_may_write(location.real))
            return false;
        if (open_here(location.real)) {
            host::detail::set_last_error("the file is open for reading (the installer's own file)");
            return false;
        }
        if (::DeleteFileW(host::detail::api_path(location.entry).c_str()) != 0) return true;
        host::detail::set_last_error_from_windows();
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
        if (host::detail::entry_kind(source.entry, false) != host::detail::EntryKind::regular_file) return false;
        if (::MoveFileExW(host::detail::api_path(source.entry).c_str(), host::detail::api_path(target.entry).c_str(),
                          0) != 0)
            return true;
        host::detail::set_last_error_from_windows();
        return false;
    });
}
