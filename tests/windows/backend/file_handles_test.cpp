// The Windows backend's DOS file handles in the process itself, under wine
// (cross-built beside dosfx.exe; ctest runs it as Wine.WindowsBackend): a file
// being written whose name is taken from it, and a staged file that waits
// for its placing while another dosfx sweeps the directory.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hostlib/output/output_file.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"
#include "platform/windows/common/windows_text.h"

namespace {

using host::windows::api_path;

// What a name holds, or "(none)".
std::string contents_of(const std::string& path) {
    const HANDLE file = ::CreateFileW(api_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(none)";
    char bytes[256];
    DWORD got = 0;
    ::ReadFile(file, bytes, sizeof bytes, &got, nullptr);
    ::CloseHandle(file);
    return std::string(bytes, got);
}

bool write_file(const std::string& path, const std::string& text) {
    const HANDLE file = ::CreateFileW(api_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const bool written = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) != 0;
    ::CloseHandle(file);
    return written && put == text.size();
}

bool move(const std::string& from, const std::string& to) {
    return ::MoveFileExW(api_path(from).c_str(), api_path(to).c_str(), 0) != 0;
}

void remove_tree(const std::string& path) {
    WIN32_FIND_DATAW item{};
    const HANDLE listing = ::FindFirstFileW((api_path(path) + L"\\*").c_str(), &item);
    if (listing != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = host::windows::utf8(item.cFileName);
            if (name == "." || name == "..") continue;
            const std::string below = path + "/" + name;
            if ((item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                (item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
                remove_tree(below);
            else if ((item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                ::RemoveDirectoryW(api_path(below).c_str());
            else
                ::DeleteFileW(api_path(below).c_str());
        } while (::FindNextFileW(listing, &item) != 0);
        ::FindClose(listing);
    }
    ::RemoveDirectoryW(api_path(path).c_str());
}

// The names in a directory, in the order the listing gives them.
std::string names_in(const std::string& path) {
    std::string names;
    WIN32_FIND_DATAW item{};
    const HANDLE listing = ::FindFirstFileW((api_path(path) + L"\\*").c_str(), &item);
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = host::windows::utf8(item.cFileName);
        if (name != "." && name != "..") names += (names.empty() ? "" : " ") + name;
    } while (::FindNextFileW(listing, &item) != 0);
    ::FindClose(listing);
    return names;
}

bool under_wine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

class WindowsBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temporary[MAX_PATH + 1];
        ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temporary), 0u);
        root = host::windows::utf8(temporary) + "dosfx-backend-" + std::to_string(::GetCurrentProcessId());
        fresh_drive();
    }
    void TearDown() override {
        host::discard_staged_file();
        host::set_staged_creation(false);
        host::unmap_all_drives();
        remove_tree(root + ".old");
        remove_tree(root);
    }
    // root made anew, with SUB in it, as drive C:.
    void fresh_drive() {
        host::unmap_all_drives();
        remove_tree(root + ".old");
        remove_tree(root);
        ASSERT_NE(::CreateDirectoryW(api_path(root).c_str(), nullptr), 0);
        ASSERT_NE(::CreateDirectoryW(api_path(root + "/SUB").c_str(), nullptr), 0);
        ASSERT_TRUE(host::map_drive('C', root));
    }

    std::string root;
};

// A file being written whose name stops leading to it fails its next
// write, staged or not: what was written would be found nowhere on the
// drive, and a file or a link that took the name is never written through.
TEST_F(WindowsBackend, AFileWhoseNameIsTakenFromItFailsItsNextWrite) {
    struct Case {
        const char* name;
        bool staged;
        // Takes the name of the file being written (C:\SUB\A.TXT, whose
        // host path is given) from it; false where the host does not let it.
        std::function<bool(const std::string& root, const std::string& path)> take;
    };
    const Case cases[] = {
        // Windows takes the name away at once, or keeps it for a file that
        // no one can open until its last handle closes; wine keeps it open
        // to all until then, so that under wine the file is still found.
        {"the file removed", false,
         [](const std::string&, const std::string& path) {
             return !under_wine() && ::DeleteFileW(api_path(path).c_str()) != 0;
         }},
        {"the file moved away, another made at its name", false,
         [](const std::string&, const std::string& path) {
             return move(path, path + ".old") && write_file(path, "theirs");
         }},
        {"so while staged", true,
         [](const std::string&, const std::string& path) {
             return move(path, path + ".old") && write_file(path, "theirs");
         }},
        {"the file moved away, a link to another file put at its name", false,
         [](const std::string& root, const std::string& path) {
             return write_file(root + "/ELSEWHERE", "theirs") && move(path, path + ".old") &&
                    ::CreateSymbolicLinkW(api_path(path).c_str(), api_path(root + "/ELSEWHERE").c_str(),
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
         }},
        {"a directory above it moved away", false,
         [](const std::string& root, const std::string&) { return move(root + "/SUB", root + "/OTHER"); }},
        {"the drive's directory moved away, another made at its path", false,
         [](const std::string& root, const std::string&) {
             return move(root, root + ".old") && ::CreateDirectoryW(api_path(root).c_str(), nullptr) != 0 &&
                    ::CreateDirectoryW(api_path(root + "/SUB").c_str(), nullptr) != 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_drive();
        host::set_staged_creation(c.staged);
        const FileHandle handle = create_file("C:\\SUB\\A.TXT");
        ASSERT_NE(handle, no_handle);
        EXPECT_EQ(write_bytes(handle, "first", 5), 5);
        // The staged file's own name is what the write goes through.
        const std::string path = c.staged ? root + "/SUB/" + names_in(root + "/SUB") : root + "/SUB/A.TXT";
        if (!c.take(root, path)) {
            std::printf("[   NOTE   ] %s: not possible here (error %lu)\n", c.name, ::GetLastError());
            close_file(handle);
            continue;
        }
        EXPECT_EQ(write_bytes(handle, "second", 6), 0);
        EXPECT_EQ(host::last_file_error(),
                  "the file, or a directory above it, was removed or moved while it was written");
        close_file(handle);
        EXPECT_NE(contents_of(root + "/ELSEWHERE"), "theirssecond");
        EXPECT_NE(contents_of(root + "/SUB/A.TXT"), "theirssecond");
        host::discard_staged_file();
        host::set_staged_creation(false);
    }
}

// Between its last write and its placing, a staged file looks abandoned
// to the sweep of another dosfx: its handle is closed, and its stamp (set
// before the placing) lies years back.  It is kept from that sweep until
// it is placed or discarded.
TEST_F(WindowsBackend, AStagedFileIsHeldUntilItIsPlaced) {
    host::set_staged_creation(true);
    for (const bool placed : {true, false}) {
        SCOPED_TRACE(placed ? "placed" : "discarded");
        const FileHandle handle = create_file("C:\\SUB\\KEEP.TXT");
        ASSERT_NE(handle, no_handle);
        EXPECT_EQ(write_bytes(handle, "whole", 5), 5);
        close_file(handle);
        ASSERT_TRUE(host::stamp_staged_file(0, (19 << 9) | (1 << 5) | 1));  // 1 January 1999
        const std::string partial = names_in(root + "/SUB");
        ASSERT_NE(partial.find(host::partial_file_marker), std::string::npos) << partial;

        const dosfx::AbandonedFiles swept = dosfx::remove_abandoned_partial_files(root + "/SUB");
        EXPECT_TRUE(swept.removed.empty());
        EXPECT_EQ(names_in(root + "/SUB"), partial);
        if (placed) {
            EXPECT_TRUE(host::place_staged_file(false)) << host::last_file_error();
            EXPECT_EQ(names_in(root + "/SUB"), "KEEP.TXT");
            EXPECT_EQ(contents_of(root + "/SUB/KEEP.TXT"), "whole");
            ASSERT_NE(::DeleteFileW(api_path(root + "/SUB/KEEP.TXT").c_str()), 0);
        } else {
            host::discard_staged_file();
            EXPECT_EQ(names_in(root + "/SUB"), "");
        }
    }
    // One that no process holds any longer is swept.
    ASSERT_TRUE(write_file(root + "/SUB/LOST.TXT.dosfx-partial-AbCdEf", "lost"));
    const HANDLE file = ::CreateFileW(api_path(root + "/SUB/LOST.TXT.dosfx-partial-AbCdEf").c_str(),
                                      FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const uint64_t ticks = (915148800u + 11644473600u) * 10000000u;  // 1999 in 100 ns steps since 1601
    const FILETIME long_ago{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    ::SetFileTime(file, nullptr, nullptr, &long_ago);
    ::CloseHandle(file);
    EXPECT_EQ(dosfx::remove_abandoned_partial_files(root + "/SUB").removed.size(), 1u);
    EXPECT_EQ(names_in(root + "/SUB"), "");
}

// Nothing is written in place here, so a file at a target's name, however
// old and unheld, is never taken for one that an extraction left half
// written: it is the user's, and stays.
TEST_F(WindowsBackend, AFileAtATargetsNameIsNeverTakenForAPartialOne) {
    ASSERT_TRUE(write_file(root + "/SUB/OLD.TXT", "the user's"));
    const HANDLE file = ::CreateFileW(api_path(root + "/SUB/OLD.TXT").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const uint64_t ticks = (915148800u + 11644473600u) * 10000000u;  // 1999 in 100 ns steps since 1601
    const FILETIME long_ago{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    ::SetFileTime(file, nullptr, nullptr, &long_ago);
    ::CloseHandle(file);
    EXPECT_FALSE(dosfx::remove_abandoned_in_place_file(root + "/SUB/OLD.TXT"));
    EXPECT_EQ(contents_of(root + "/SUB/OLD.TXT"), "the user's");
}

}  // namespace
