// The file system of a Windows host for the drive services (host_fs.h).
// NTFS and FAT look names up without regard to case already, so a name is
// found by asking for it; the answer gives the name as it is on disk.
// Paths stay UTF-8 with '/' between names ("C:/GAMES/X"), the canonical
// form of a directory is the one GetFinalPathNameByHandle gives, and a
// reparse point (a symbolic link, a junction, a mount point) is taken as
// a link: followed only where it stays inside its drive, as on Linux.

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/host/common/host_common.h"
#include "platform/host/common/host_fs.h"
#include "platform/windows/common/windows_text.h"

namespace host::detail {

using host::windows::api_path;
using host::windows::utf8;

namespace {

// The path from a Windows answer in this file's form: no "\\?\" prefix,
// '/' between names.
std::string plain(std::wstring path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        path = L"\\\\" + path.substr(8);
    else if (path.rfind(L"\\\\?\\", 0) == 0)
        path = path.substr(4);
    std::string out = utf8(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

bool ascii_equal_ignoring_case(char a, char b) {
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    return a == b;
}

// Opens path for queries only (no data access): a directory too, a link
// itself unless follow_links.
HANDLE open_for_query(const std::string& path, bool follow_links) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return ::CreateFileW(api_path(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                         nullptr);
}

}  // namespace

std::string join(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

bool is_inside(const std::string& path, const std::string& root) {
    if (path.size() < root.size()) return false;
    for (size_t i = 0; i < root.size(); ++i)
        if (!ascii_equal_ignoring_case(path[i], root[i])) return false;
    return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

std::optional<std::string> canonical_path(const std::string& path) {
    const HANDLE handle = open_for_query(path, true);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring final_path(1024, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= final_path.size()) {
        final_path.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    ::CloseHandle(handle);
    if (n == 0 || n >= final_path.size()) return std::nullopt;
    final_path.resize(n);
    std::string result = plain(final_path);
    while (result.size() > 3 && result.back() == '/') result.pop_back();
    return result;
}

std::string absolute_path(const std::string& path) {
    std::string result = plain(api_path(path));
    while (result.size() > 3 && result.back() == '/') result.pop_back();
    return result;
}

EntryKind entry_kind(const std::string& path, bool follow_links) {
    // The literal form of the path names an entry of a directory (never a
    // device), whose attributes tell its kind, except for a reparse point
    // (a link) to be followed.
    const DWORD attributes = ::GetFileAttributesW(api_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::absent;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory : EntryKind::regular_file;
    if (!follow_links) return EntryKind::link;
    const HANDLE handle = open_for_query(path, follow_links);
    if (handle == INVALID_HANDLE_VALUE) return EntryKind::absent;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    const DWORD type = ::GetFileType(handle);
    ::CloseHandle(handle);
    if (type != FILE_TYPE_DISK) return EntryKind::special;
    if (!known) return EntryKind::absent;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory : EntryKind::regular_file;
}

std::optional<std::string> find_entry(const std::string& directory, const std::string& name) {
    if (name.empty() || name.find_first_of("*?<>\"|") != std::string::npos) return std::nullopt;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW(api_path(join(directory, name)).c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    ::FindClose(search);
    std::string on_disk = utf8(found.cFileName);
    if (on_disk.size() != name.size()) return std::nullopt;  // a short (8.3) alias answered
    for (size_t i = 0; i < name.size(); ++i)
        if (!ascii_equal_ignoring_case(on_disk[i], name[i])) return std::nullopt;
    return on_disk;
}

bool available_bytes(const std::string& path, uint64_t& bytes) {
    ULARGE_INTEGER available{};
    std::wstring directory = api_path(path);
    if (!directory.empty() && directory.back() != L'\\') directory += L'\\';
    if (::GetDiskFreeSpaceExW(directory.c_str(), &available, nullptr, nullptr) == 0) return false;
    bytes = available.QuadPart;
    return true;
}

bool owner_may_write(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(api_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool create_directory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (host::windows::is_reserved_name(slash == std::string::npos ? path : path.substr(slash + 1))) {
        set_last_error("Windows keeps that name for a device");
        return false;
    }
    if (::CreateDirectoryW(api_path(path).c_str(), nullptr) != 0) return true;
    set_last_error_from_errno(host::windows::errno_of(::GetLastError()));
    return false;
}

}  // namespace host::detail
