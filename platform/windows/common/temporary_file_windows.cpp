// The temporary-output writer on Windows (temporary_file.h): the file is
// made with CREATE_NEW, so nothing that sits at the name is ever opened,
// with every share mode (FILE_SHARE_DELETE included, so that it can be
// renamed and removed while open), and put in place with MoveFileEx, which
// replaces a name without writing through it and, without
// MOVEFILE_REPLACE_EXISTING, refuses a name that something holds.
//
// Windows has no signals to catch; Ctrl-C, Ctrl-Break and the closing of
// the console window arrive at a console control handler, which removes
// every temporary file and lets the process end as it would have.  The
// mode is the POSIX hosts' concern: a new file here is as any new file.
// The lock of a partial file is a handle of its own kept open: every
// handle here shares the file but for exclusive use, so a partial file
// that opens exclusively is held by no process.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/host/common/temporary_file.h"
#include "platform/host/common/temporary_slots.h"
#include "platform/host/host_platform.h"
#include "platform/windows/common/windows_text.h"

namespace host {

namespace {

constexpr std::size_t slot_count = detail::temporary_slot_count;
constexpr std::size_t name_size = detail::temporary_name_size;
auto& in_use = detail::temporary_slot_in_use;
auto& names = detail::temporary_names;
// The names in the form DeleteFile takes, made when the file is made, so
// that the control handler converts nothing.
wchar_t wide_names[slot_count][name_size];

int registrations = 0;

BOOL WINAPI remove_temporary_files(DWORD event) {
    for (std::size_t i = 0; i < slot_count; ++i)
        if (in_use[i].load() && names[i][0] != 0 && wide_names[i][0] != 0) ::DeleteFileW(wide_names[i]);
    (void)event;
    return FALSE;  // the next handler, in the end the default one, ends the process
}

}  // namespace

uint64_t detail::process_number() { return ::GetCurrentProcessId(); }

std::size_t detail::last_separator(const std::string& path) { return path.find_last_of("/\\"); }

void hold_signal_handlers() {
    if (registrations++ != 0) return;
    ::SetConsoleCtrlHandler(remove_temporary_files, TRUE);
}

void release_signal_handlers() {
    if (registrations == 0 || --registrations != 0) return;
    ::SetConsoleCtrlHandler(remove_temporary_files, FALSE);
}

bool TemporaryFile::open_watched(const std::string& name_or_pattern, bool letters, mode_t mode, bool refuse_links) {
    (void)mode;
    (void)refuse_links;  // never asked for here: no file is made in place
    if (!claim_slot(name_or_pattern)) return false;
    char candidate[name_size];
    std::memcpy(candidate, name_or_pattern.c_str(), name_or_pattern.size() + 1);
    char* tail = candidate + name_or_pattern.size() - 6;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring wide;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < (letters ? 1000 : 1) && file == INVALID_HANDLE_VALUE; ++attempt) {
        if (letters) detail::fill_letters(tail);
        wide = windows::api_path(candidate);
        if (wide.size() >= name_size) {
            error = ERROR_FILENAME_EXCED_RANGE;
            break;
        }
        file = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (file != INVALID_HANDLE_VALUE) {
        fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
        if (fd_ < 0) {
            ::CloseHandle(file);
            ::DeleteFileW(wide.c_str());
            error = ERROR_TOO_MANY_OPEN_FILES;
        }
    }
    if (fd_ < 0) {
        release_slot();
        errno = windows::errno_of(error);
        return false;
    }
    std::memcpy(wide_names[slot_], wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    std::memcpy(names[slot_], candidate, name_or_pattern.size() + 1);
    return true;
}

void TemporaryFile::lock() {
    const HANDLE lock =
        ::CreateFileW(wide_names[slot_], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock != INVALID_HANDLE_VALUE) {
        lock_fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(lock), _O_RDONLY | _O_BINARY);
        if (lock_fd_ < 0) ::CloseHandle(lock);
    }
}

// The lock is a handle of its own from the start.
void TemporaryFile::lock_apart() {}

bool rename_exclusively(const char* from, const char* to) {
    if (::MoveFileExW(windows::api_path(from).c_str(), windows::api_path(to).c_str(), 0) != 0) return true;
    errno = windows::errno_of(::GetLastError());
    return false;
}

bool TemporaryFile::move_into_place(const std::string& target, bool replace) {
    if (::MoveFileExW(wide_names[slot_], windows::api_path(target).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) !=
        0) {
        wide_names[slot_][0] = 0;
        return true;
    }
    errno = windows::errno_of(::GetLastError());
    return false;
}

bool TemporaryFile::stamp(std::time_t modified) const {
    if (slot_ < 0 || wide_names[slot_][0] == 0 || modified < 0) return false;
    const HANDLE file =
        ::CreateFileW(wide_names[slot_], FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // 100 ns steps since 1601.
    const uint64_t ticks = (static_cast<uint64_t>(modified) + 11644473600u) * 10000000u;
    const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const bool stamped = ::SetFileTime(file, nullptr, nullptr, &written) != 0;
    ::CloseHandle(file);
    return stamped;
}

void TemporaryFile::discard() {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = -1;
    if (lock_fd_ >= 0) ::_close(lock_fd_);
    lock_fd_ = -1;
    if (slot_ < 0) return;
    if (names[slot_][0] != 0 && wide_names[slot_][0] != 0) ::DeleteFileW(wide_names[slot_]);
    wide_names[slot_][0] = 0;
    release_slot();
}

}  // namespace host
