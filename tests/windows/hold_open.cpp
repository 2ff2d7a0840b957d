// hold_open FILE: a Windows program that opens FILE for reading without
// sharing it (neither for writing nor for deleting or renaming), creates
// FILE.held to say so, and keeps it open until FILE.held is removed.  The
// wine tests use it as "another program that has the file open".

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const std::wstring marker = std::wstring(argv[1]) + L".held";
    const HANDLE created = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (created == INVALID_HANDLE_VALUE) return 1;
    ::CloseHandle(created);
    for (int i = 0; i < 600 && ::GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(100);
    ::CloseHandle(file);
    return 0;
}
