// DOS file handles on a Windows host: the host's part of them
// (dos_handles.h; the table and the checks are in dos_handles.cpp).  The
// table holds the C runtime's descriptors of Win32 file handles.
//
// Files are opened with every share mode, FILE_SHARE_DELETE included, so
// that a file being read can still be replaced as a name, as on Linux.
// FILE_FLAG_OPEN_REPARSE_POINT opens a link (any reparse point) at a name
// itself, never what it leads to.  Staged creation (host_platform.h)
// writes a new file under a temporary name and renames it into place with
// MoveFileEx, which replaces a name without writing through it.  A file is
// told by its volume's serial number and its file index.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/host/common/dos_handles.h"
#include "platform/host/common/host_common.h"
#include "platform/host/common/host_fs.h"
#include "platform/host/common/temporary_file.h"
#include "platform/host/host_platform.h"
#include "platform/windows/common/windows_text.h"

namespace host::detail {

namespace {

using host::windows::api_path;

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void set_last_error_from_windows() { set_last_error_from_errno(host::windows::errno_of(::GetLastError())); }

HANDLE handle_of(int fd) { return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// A moment as Windows counts it: 100 ns steps since 1601.
FILETIME file_time_of(std::time_t moment) {
    const uint64_t ticks = (static_cast<uint64_t>(moment) + 11644473600u) * 10000000u;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

bool stamp(HANDLE handle, std::time_t moment) {
    if (moment < 0) return false;
    const FILETIME written = file_time_of(moment);
    return ::SetFileTime(handle, nullptr, nullptr, &written) != 0;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return FileIdentity{info.dwVolumeSerialNumber,
                        static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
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

void close_descriptor(int fd) { ::_close(fd); }

void forget_handle(FileHandle) {}

bool identity_of(int fd, FileIdentity& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    const HANDLE open = handle_of(fd);
    if (open == INVALID_HANDLE_VALUE || ::GetFileInformationByHandle(open, &info) == 0) return false;
    file = identity_of(info);
    return true;
}

// Opened for its attributes only, with every share mode, so that it stands
// in no one's way; a directory answers too (and is no file of the table).
// A file removed while open is no longer found at its name: either the name
// is gone at once, or it stays until the last handle closes and opening it
// fails meanwhile (its deletion is pending).
bool identity_at(const std::string& path, bool follow_links, FileIdentity& file) {
    const HANDLE entry =
        ::CreateFileW(api_path(path).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (entry == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(entry, &info) != 0;
    ::CloseHandle(entry);
    if (known) file = identity_of(info);
    return known;
}

FileHandle open_located_file(const std::string& path) { return open_for_reading(path, FILE_FLAG_OPEN_REPARSE_POINT); }

FileHandle create_unstaged(const HostLocation& location) {
    const std::wstring name = api_path(location.real);
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        set_last_error_from_windows();
        return no_handle;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!is_disk_file(file) || ::GetFileInformationByHandle(file, &info) == 0) {
        ::CloseHandle(file);  // something else took the name meanwhile
        set_last_error("a FIFO, device or socket is there");
        return no_handle;
    }
    ::CloseHandle(file);
    if (open_here(identity_of(info))) {
        set_last_error("the file is open for reading (the installer's own file)");
        return no_handle;
    }
    // A file with other names (hard links) keeps its contents: the name
    // gets a new file of its own instead of being cut.
    if (info.nNumberOfLinks > 1 && ::DeleteFileW(name.c_str()) == 0) {
        set_last_error_from_windows();
        return no_handle;
    }
    file = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                         info.nNumberOfLinks > 1 ? CREATE_NEW : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        set_last_error_from_windows();
        return no_handle;
    }
    ::SetEndOfFile(file);
    return adopt_handle(file, _O_RDWR);
}

bool create_staged_file(const HostLocation& location, TemporaryFile& file) {
    if (file.create_beside(location.entry, 0644)) return true;
    set_last_error_from_errno(errno);
    return false;
}

// Every staged file here goes under a temporary name: no name is noted.
bool makes_noted_files() { return false; }

bool create_noted_file(const std::string&, TemporaryFile&) { return false; }

const char* reserved_name_reason(const std::string& name) {
    return host::windows::is_reserved_name(name) ? "Windows keeps that name for a device" : nullptr;
}

uint16_t write_descriptor(int fd, const unsigned char* bytes, uint16_t count) {
    const HANDLE file = handle_of(fd);
    uint16_t done = 0;
    while (done < count) {
        DWORD put = 0;
        if (::WriteFile(file, bytes + done, count - done, &put, nullptr) == 0 || put == 0) {
            if (put == 0 && ::GetLastError() == ERROR_SUCCESS)
                set_last_error_from_errno(ENOSPC);
            else
                set_last_error_from_windows();
            break;
        }
        done = static_cast<uint16_t>(done + put);
    }
    return done;
}

void cut_at_position(int fd) { ::SetEndOfFile(handle_of(fd)); }

int64_t position_of(FileHandle handle) {
    LARGE_INTEGER answer{};
    return ::SetFilePointerEx(handle_of(descriptor_of(handle)), LARGE_INTEGER{}, &answer, FILE_CURRENT) != 0
               ? answer.QuadPart
               : -1;
}

int64_t size_of(int fd) {
    LARGE_INTEGER answer{};
    return ::GetFileSizeEx(handle_of(fd), &answer) != 0 ? answer.QuadPart : -1;
}

bool move_to(FileHandle handle, int64_t position) {
    LARGE_INTEGER to{};
    to.QuadPart = position;
    return ::SetFilePointerEx(handle_of(descriptor_of(handle)), to, nullptr, FILE_BEGIN) != 0;
}

bool stamp_descriptor(int fd, std::time_t moment) { return stamp(handle_of(fd), moment); }

bool stamp_path(const std::string& path, std::time_t moment) {
    const HANDLE entry = ::CreateFileW(api_path(path).c_str(), FILE_WRITE_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return false;
    const bool stamped = stamp(entry, moment);
    ::CloseHandle(entry);
    return stamped;
}

bool remove_entry(const std::string& path) {
    if (::DeleteFileW(api_path(path).c_str()) != 0) return true;
    set_last_error_from_windows();
    return false;
}

}  // namespace host::detail

namespace host {

FileHandle open_host_file(const std::string& path) { return detail::open_for_reading(path, 0); }

}  // namespace host

// 3Fh: DOS delivers all it can; fewer bytes only at the end of the file.
uint16_t read_bytes(FileHandle handle, void* buffer, uint16_t count) {
    const HANDLE file = host::detail::handle_of(host::detail::descriptor_of(handle));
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
