// UTF-8 and the UTF-16 of the Windows API.  Every path and text on the
// host side is UTF-8 (as on Linux); it turns into UTF-16 only where a
// Windows function takes it, so that any name a user types, a file holds
// or the file system has reaches the program whole, whatever the ANSI code
// page.  Also: the errno value that stands for a Windows error, so that
// messages say what the Linux build says ("No space left on device").
#pragma once

#include <string>
#include <string_view>

namespace host::windows {

// Unpaired surrogates and bytes that are no UTF-8 become U+FFFD.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view utf16);

// A path for the Windows API: UTF-16, '/' turned into '\', and an
// absolute one given the "\\?\" prefix, which lifts the 260-character
// limit and takes every name as it stands (no device such as CON, no
// trailing dot or blank cut off).
std::wstring api_path(const std::string& utf8_path);

// Whether Windows keeps a file name for a device in every directory: CON,
// PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, CONIN$ and CONOUT$, in any case,
// with any extension ("nul.txt") and any blanks or dots behind.  A file of
// such a name can be made through the literal form of its path, but no
// ordinary program opens it afterwards.
bool is_reserved_name(std::string_view name);

// The errno value for a Windows error code (GetLastError), EIO for one
// without a counterpart.
int errno_of(unsigned long windows_error);

}  // namespace host::windows
