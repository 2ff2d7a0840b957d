#include "platform/host/common/dos_path.h"

namespace host::detail {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Characters that no DOS file name holds: the wildcards, the device and
// redirection marks, and control codes.  A colon is allowed only after a
// drive letter, which the caller has taken off already.
bool is_forbidden_in_name(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) return true;
    switch (c) {
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
        case ':':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool names_match_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::optional<DosLocation> translate_dos_path(std::string_view path, int current_drive,
                                              const std::array<NameChain, drive_count>& current_directories) {
    DosLocation location;
    location.drive = current_drive;

    if (path.size() >= 2 && path[1] == ':') {
        const char letter = fold(path[0]);
        if (letter < 'A' || letter > 'Z') return std::nullopt;
        location.drive = letter - 'A';
        path.remove_prefix(2);
        // "C:" alone names the drive, not a file or directory on it.
        if (path.empty()) return std::nullopt;
    }
    if (path.empty() || location.drive < 0 || location.drive >= drive_count) return std::nullopt;

    // Absolute from the root, or relative to this drive's own current
    // directory (not the current drive's: "D:GAMES" is below D:'s).
    if (!is_separator(path.front())) location.names = current_directories[static_cast<size_t>(location.drive)];
    location.trailing_separator = is_separator(path.back());

    size_t pos = 0;
    while (pos < path.size()) {
        while (pos < path.size() && is_separator(path[pos])) ++pos;
        size_t end = pos;
        while (end < path.size() && !is_separator(path[end])) ++end;
        if (end == pos) break;
        const std::string_view name = path.substr(pos, end - pos);
        pos = end;

        if (name == ".") continue;
        if (name == "..") {
            // DOS keeps ".." at the root: the root's parent is the root.
            if (!location.names.empty()) location.names.pop_back();
            continue;
        }
        for (char c : name)
            if (is_forbidden_in_name(c)) return std::nullopt;
        location.names.emplace_back(name);
    }
    // A trailing separator on the root ("C:\") names the root itself and
    // so says nothing more.
    if (location.names.empty()) location.trailing_separator = false;
    return location;
}

}  // namespace host::detail
