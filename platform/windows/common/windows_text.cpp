/*
 * Converts text between UTF-8 and UTF-16 and, on top of that, turns a host path into the literal
 * form that Windows file calls take. A path is widened, made absolute according to how it begins,
 * and only then rid of its dots, because the "\\?\" prefix switches off that step in Windows. The
 * device-name test and the error table stand apart and change no state.
 */
#include "platform/windows/common/windows_text.h"

#include <windows.h>

#include <cerrno>

namespace host::windows {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    // Without a buffer the call only returns the length needed. The size is passed explicitly, so
    // no terminating null is counted or written.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

namespace {

std::wstring current_directory() {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring directory(n, L'\0');
    // The first call's count includes the terminating null, the second's does not, so this resize
    // drops the null.
    directory.resize(::GetCurrentDirectoryW(n, directory.data()));
    return directory;
}

// "." and ".." resolved by the names alone, as the "\\?\" form wants them.
std::wstring without_dots(const std::wstring& root, const std::wstring& rest) {
    std::wstring out = root;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(L'\\', start);
        if (end == std::wstring::npos) end = rest.size();
        const std::wstring name = rest.substr(start, end - start);
        if (name == L"..") {
            // A ".." at the root has nothing to cut: with root "C:", "GAMES\..\..\X" goes to
            // "C:\GAMES", "C:", "C:" and ends as "C:\X".
            const size_t cut = out.rfind(L'\\');
            if (cut != std::wstring::npos && cut >= root.size()) out.erase(cut);
        } else if (!name.empty() && name != L".") {
            out += L'\\';
            out += name;
        }
        start = end + 1;
    }
    // The root directory needs its backslash; "C:" alone would not name it.
    if (out.size() == root.size()) out += L'\\';
    return out;
}

}  // namespace

std::wstring api_path(const std::string& utf8_path) {
    std::wstring path = wide(utf8_path);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (path.rfind(L"\\\\", 0) == 0) return path;  // a UNC path or one with a prefix already
    if (path.size() >= 2 && path[1] == L':' && (path.size() == 2 || path[2] != L'\\')) {
        // "C:NAME", relative to that drive's current directory.
        std::wstring full(MAX_PATH * 4, L'\0');
        // The returned length leaves out the null, so the buffer shrinks to the text.
        full.resize(::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
        path = full;
    } else if (path.empty() || path[0] != L'\\') {
        // A current directory such as "C:\" ends in a backslash already; the empty name this
        // doubles up is skipped by without_dots.
        if (!(path.size() >= 3 && path[1] == L':')) path = current_directory() + L'\\' + path;
    } else {
        path = current_directory().substr(0, 2) + path;  // "\NAME": on the current drive
    }
    // A current directory on a network share gives a path without a drive letter, which goes out
    // without the prefix.
    if (path.size() < 3 || path[1] != L':') return path;
    // The drive and the text after its backslash go in separately: "C:\GAMES\.\X" is split into
    // "C:" and "GAMES\.\X" and becomes "\\?\C:\GAMES\X".
    return L"\\\\?\\" + without_dots(path.substr(0, 2), path.substr(3));
}

bool is_reserved_name(std::string_view name) {
    // Cutting at the first dot turns "nul.tar.gz" into "nul", and the loop below turns "CON .txt"
    // into "CON".
    std::string base(name.substr(0, name.find('.')));
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    // The exact length keeps "COM10" and "COMMAND" ordinary names.
    return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '0' &&
           base[3] <= '9';
}

int errno_of(unsigned long windows_error) {
    switch (windows_error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        // A file in use by another process reads as EACCES too, so callers cannot tell it from one
        // that is forbidden.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        default:
            return EIO;
    }
}

}  // namespace host::windows
