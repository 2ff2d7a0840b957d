// The host tool's services on Windows (host_io.h): UTF-16 underneath,
// UTF-8 above.  A descriptor is the C runtime's, made from a Win32 handle
// opened with every share mode (FILE_SHARE_DELETE included, so that a file
// being read can still be replaced as a name, as on Linux).

#include "platform/host/host_io.h"

// windows.h first: shellapi.h builds on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/windows/common/windows_text.h"

namespace host {

using windows::api_path;
using windows::errno_of;

// The arguments are split afresh from the UTF-16 command line, since argv has passed through the
// ANSI code page and may have lost characters.
std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide_arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // Only when the split fails is argv used, with its bytes as they are.
    if (wide_arguments == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(windows::utf8(wide_arguments[i]));
    ::LocalFree(wide_arguments);
    return arguments;
}

namespace {

// The console's code page before the change; 0 means that nothing was changed and nothing is to be
// restored.
UINT console_code_page = 0;

void restore_console_code_page() {
    if (console_code_page != 0) ::SetConsoleOutputCP(console_code_page);
}

}  // namespace

void prepare_standard_streams() {
    // Text mode would write "\n" as "\r\n" and take Ctrl-Z in the input for its end, which would
    // spoil binary data in a pipe.
    for (int fd = 0; fd <= 2; ++fd) ::_setmode(fd, _O_BINARY);
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console, so the code page stays alone when both output and
    // errors go to files or pipes.
    if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ||
        ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0) {
        // Saved before the change: the code page belongs to the console, which the shell goes on
        // using after this process ends.
        console_code_page = ::GetConsoleOutputCP();
        ::SetConsoleOutputCP(CP_UTF8);
        std::atexit(restore_console_code_page);
    }
}

// Goes through UTF-16 because a path built from a narrow string would be read in the ANSI code
// page.
std::filesystem::path fs_path(const std::string& utf8) { return std::filesystem::path(windows::wide(utf8)); }
std::string utf8_path(const std::filesystem::path& path) { return windows::utf8(path.native()); }

// FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened as well, which path_state and file_size
// count on to tell its kind. A link is followed. The result is -1 with errno set on failure.
int open_for_reading(const std::string& path) {
    const HANDLE file =
        ::CreateFileW(api_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of(::GetLastError());
        return -1;
    }
    // From here on the descriptor owns the handle, and _close closes both. Only when no descriptor
    // could be made is the handle closed here.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        errno = EMFILE;
    }
    return fd;
}

namespace {

// ReadFile and WriteFile at an offset move the file pointer of a handle
// opened for synchronous use; it is put back, as pread and pwrite leave it.
template <typename Transfer>
long long at_offset(int fd, uint64_t offset, Transfer&& transfer) {
    // The handle still belongs to the descriptor and must not be closed here.
    const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    LARGE_INTEGER position{};
    ::SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT);
    // The offset is split into two 32-bit halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    const bool ok = transfer(file, &where, &done);
    // Read before the pointer is put back, since that call may overwrite the error code.
    const DWORD error = ::GetLastError();
    ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    // A read that starts at or past the end fails with ERROR_HANDLE_EOF; it is returned as 0
    // bytes, as pread does, not as an error.
    if (!ok && error != ERROR_HANDLE_EOF) {
        errno = errno_of(error);
        return -1;
    }
    return ok ? static_cast<long long>(done) : 0;
}

}  // namespace

long long read_at(int fd, void* buffer, std::size_t size, uint64_t offset) {
    // One call moves at most 1 GiB, as the count must fit a DWORD: a request for 3 GiB returns 1
    // GiB or less, and the caller has to ask again for the rest.
    const DWORD count = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    return at_offset(fd, offset, [&](HANDLE file, OVERLAPPED* where, DWORD* done) {
        return ::ReadFile(file, buffer, count, done, where) != 0;
    });
}

long long write_at(int fd, const void* buffer, std::size_t size, uint64_t offset) {
    // The same limit as in read_at, so a large write may come back short and the caller must go on
    // from the count returned.
    const DWORD count = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    return at_offset(fd, offset, [&](HANDLE file, OVERLAPPED* where, DWORD* done) {
        return ::WriteFile(file, buffer, count, done, where) != 0;
    });
}

bool sync_file(int fd) {
    const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    // FlushFileBuffers needs a handle opened for writing; a descriptor from open_for_reading fails
    // here.
    if (file != INVALID_HANDLE_VALUE && ::FlushFileBuffers(file) != 0) return true;
    errno = file == INVALID_HANDLE_VALUE ? EBADF : errno_of(::GetLastError());
    return false;
}

namespace {

// The handle's type is asked first, because the file information below exists only for disk files.
// The size is written for a regular file alone, so callers set their variable beforehand.
FileKind kind_of_handle(HANDLE file, uint64_t* size) {
    switch (::GetFileType(file)) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_PIPE:
            return FileKind::fifo;
        case FILE_TYPE_CHAR:
            return FileKind::device;
        default:
            return FileKind::other;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file, &info) == 0) return FileKind::absent;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::directory;
    // The shift binds tighter than the "|": a high half of 1 and a low half of 5 give 4294967301.
    if (size != nullptr) *size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    return FileKind::regular_file;
}

}  // namespace

FileKind file_kind(const std::string& path, bool follow_links) {
    // The literal form of the path names an entry of a directory (never a
    // device), whose attributes tell its kind, except for a reparse point
    // (a link) to be followed.
    const std::wstring name = api_path(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errno = errno_of(::GetLastError());
        return FileKind::absent;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory : FileKind::regular_file;
    // Every reparse point counts as a link here, a junction or mount point included.
    if (!follow_links) return FileKind::link;
    const HANDLE file =
        ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A link whose target is gone ends here and counts as absent, with errno telling why.
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of(::GetLastError());
        return FileKind::absent;
    }
    const FileKind kind = kind_of_handle(file, nullptr);
    ::CloseHandle(file);
    return kind;
}

std::optional<uint64_t> file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // An ordinary file is measured from its attributes without being opened. A directory takes the
    // slower way too and is turned down there by its kind.
    if (::GetFileAttributesExW(api_path(path).c_str(), GetFileExInfoStandard, &data) == 0 ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        // A link is measured where it leads.
        const int fd = open_for_reading(path);
        if (fd < 0) return std::nullopt;
        uint64_t size = 0;
        const FileKind kind = descriptor_kind(fd, &size);
        ::_close(fd);
        if (kind != FileKind::regular_file) return std::nullopt;
        return size;
    }
    return static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Fills the state from an open descriptor, so that it describes the file held open even if its
// name has since passed to another. A pipe or device gets its kind only, the other fields staying
// at their defaults.
bool descriptor_state(int fd, FileState& state) {
    const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    // Reset first, so that nothing from an earlier use of the caller's object is left.
    state = FileState{};
    state.kind = kind_of_handle(file, &state.size);
    BY_HANDLE_FILE_INFORMATION info{};
    if (state.kind == FileKind::regular_file || state.kind == FileKind::directory) {
        if (::GetFileInformationByHandle(file, &info) == 0) {
            errno = errno_of(::GetLastError());
            return false;
        }
        // The tick count for the start of 1970 is 116444736000000000, which gives 0; one second
        // later there are 10000000 ticks more, which gives 1000000000 ns.
        const uint64_t ticks =
            static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime;
        // 100 ns steps since 1601, counted here from 1970.
        state.modified_ns = (static_cast<int64_t>(ticks) - 116444736000000000) * 100;
        // Volume serial number and file index together identify a file, so two names of one file
        // give the same pair.
        state.device = info.dwVolumeSerialNumber;
        state.file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    }
    return true;
}

// The path is opened with links followed, so the state is that of the target.
bool path_state(const std::string& path, FileState& state) {
    const int fd = open_for_reading(path);
    if (fd < 0) return false;
    const bool known = descriptor_state(fd, state);
    ::_close(fd);
    return known;
}

int open_without_waiting(const std::string& path) { return open_for_reading(path); }

// open_without_waiting opens the file in the ordinary way, so there is no mode to switch back.
void reading_normally(int) {}

FileKind descriptor_kind(int fd, uint64_t* size) {
    const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) return FileKind::absent;
    return kind_of_handle(file, size);
}

// The attributes are read without following links, so a link gives its own time, unlike in
// path_state.
std::optional<std::time_t> modification_time(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(api_path(path).c_str(), GetFileExInfoStandard, &data) == 0) return std::nullopt;
    // The ticks are divided while still counted from 1601, so the result rounds down before 1970
    // too: half a second before 1970 gives 11644473599 whole seconds and so -1.
    const uint64_t ticks =
        static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    // 100 ns steps since 1601; the seconds before 1970 count negative.
    return static_cast<std::time_t>(static_cast<int64_t>(ticks / 10000000u) - 11644473600);
}

std::tm local_time(std::time_t moment) {
    std::tm local{};
    // A moment the runtime cannot convert, such as one long before 1970, gives a tm of zeros, not
    // a half-filled one.
    if (::localtime_s(&local, &moment) != 0) local = std::tm{};
    return local;
}

std::string name_refusal(const std::string& path) {
    // The colon ends a drive, so "C:NUL" is checked as "NUL". A path that ends in a separator
    // leaves an empty name, which is not refused.
    const size_t slash = path.find_last_of("/\\:");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!windows::is_reserved_name(name)) return {};
    return "is a name that Windows keeps for a device (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9)";
}

// Joins for messages in the separator the user typed: "C:\GAMES" and "A/B" give "C:\GAMES\A\B",
// while "C:/GAMES" gives "C:/GAMES/A/B". A path with both kinds takes '/' unless it ends in a
// backslash.
std::string display_join(const std::string& path, const std::string& name) {
    if (path.empty() || path.back() == '/') return path + name;
    const bool backslashes =
        path.back() == '\\' || (path.find('\\') != std::string::npos && path.find('/') == std::string::npos);
    if (!backslashes) return path + "/" + name;
    std::string shown = path.back() == '\\' ? path : path + "\\";
    const size_t from = shown.size();
    shown += name;
    // Only the added name is changed; the user's own part stays as typed.
    std::replace(shown.begin() + static_cast<std::ptrdiff_t>(from), shown.end(), '/', '\\');
    return shown;
}

void each_regular_file(const std::string& directory,
                       const std::function<void(const std::string& name, const FileState& state, bool own)>& found) {
    WIN32_FIND_DATAW item{};
    const HANDLE listing = ::FindFirstFileW((api_path(directory) + L"\\*").c_str(), &item);
    // A directory that cannot be listed gives no calls and no error.
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        // In a do-while loop, continue goes to the condition, so the next entry is still fetched.
        // This also skips "." and "..", which are directories.
        if ((item.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        // Filled from the listing without opening the file, so device and file keep their defaults
        // and cannot identify it.
        FileState state;
        state.kind = FileKind::regular_file;
        state.size = static_cast<uint64_t>(item.nFileSizeHigh) << 32 | item.nFileSizeLow;
        const uint64_t ticks =
            static_cast<uint64_t>(item.ftLastWriteTime.dwHighDateTime) << 32 | item.ftLastWriteTime.dwLowDateTime;
        state.modified_ns = (static_cast<int64_t>(ticks) - 116444736000000000) * 100;
        found(windows::utf8(item.cFileName), state, true);
    } while (::FindNextFileW(listing, &item) != 0);
    ::FindClose(listing);
}

// A share mode of 0 makes the open fail while another handle, such as the one TemporaryFile::lock
// keeps, has the file open. FILE_FLAG_OPEN_REPARSE_POINT makes a link go itself, not its target.
bool remove_if_unheld(const std::string& directory, const std::string& name, const FileState&) {
    // Opened exclusively, it is held by no process; it goes when closed.
    const HANDLE file = ::CreateFileW(api_path(directory + "/" + name).c_str(), GENERIC_READ | DELETE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // False covers a file in use, one that is missing and one that may not be deleted alike.
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
}

// Nothing is written in place on Windows: every staged file goes under a
// temporary name (partial_file_marker), swept by remove_if_unheld.  So a
// file at a target's name is never one that an extraction left half
// written, however old and unheld: it is the user's, and stays.
bool remove_if_abandoned_in_place(const std::string&, unsigned) { return false; }

bool is_terminal(int fd) {
    DWORD mode = 0;
    // _isatty would also accept other character devices such as NUL; GetConsoleMode accepts a
    // console only.
    return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &mode) != 0;
}

std::string make_temporary_directory(const std::string& prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char letters[16];
        // The attempt number ends the name, so each try differs even when the tick count has not
        // moved. Eight hex digits, two decimal ones and the null take 11 of the 16 bytes.
        std::snprintf(letters, sizeof letters, "%08lx%02d", ::GetTickCount() ^ ::GetCurrentProcessId(), attempt);
        const std::filesystem::path candidate = base / (windows::wide(prefix) + windows::wide(letters));
        // CreateDirectoryW fails on a name that exists, so the directory returned is newly made by
        // this call; removing it is left to the caller.
        if (::CreateDirectoryW(candidate.c_str(), nullptr) != 0) return utf8_path(candidate);
        // Only a taken name is worth another try; any other error, such as a denied access, would
        // come again.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

}  // namespace host
