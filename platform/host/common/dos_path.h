// DOS path translation for the host backends, without touching the disk.
//
// A DOS path names a drive (a letter and a colon, or none for the current
// drive) and a chain of names below that drive's root.  Without a leading
// backslash the chain starts at the drive's current directory, which DOS
// keeps per drive.  "." stays where it is; ".." goes up one level but, as
// in DOS, never above the root, so no DOS path can name anything outside
// its drive.  Forward slashes separate like backslashes (the DOS kernel
// accepts both), and a run of separators counts as one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::detail {

inline constexpr int drive_count = 26;  // A: .. Z:

// One directory below a drive's root, as a chain of names from the root.
using NameChain = std::vector<std::string>;

struct DosLocation {
    int drive = 0;                    // 0 = A:
    NameChain names;                  // from the drive's root; empty for the root itself
    bool trailing_separator = false;  // "C:\GAMES\": may only name a directory
};

// Translates path against the current drive and each drive's current
// directory.  Empty for an invalid path: an empty one, a drive with nothing
// after its colon ("C:"), a colon that follows no drive letter, or a name
// with a character that DOS never allows in a file name.  Whether the drive
// is mapped is not this function's concern.
std::optional<DosLocation> translate_dos_path(std::string_view path, int current_drive,
                                              const std::array<NameChain, drive_count>& current_directories);

// ASCII case folding, as DOS compares names (its upper-casing of code page
// characters above 127 is not modelled: those compare exactly).
bool names_match_ignoring_case(std::string_view a, std::string_view b);

}  // namespace host::detail
