// The options of dosfx run, for the tool's command line: each --drive
// read and checked before the run starts.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostlib/error_line.h"
#include "hostlib/running/run.h"
#include "tools/dosfx/commands.h"

namespace dosfx {

namespace fs = std::filesystem;

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "X=DIR" or "X:=DIR" for each option, by letter.
std::optional<std::map<char, std::string>> parse_drives(const std::vector<std::string>& mappings) {
    // Keys are upper-case letters, so the duplicate test below ignores case.
    std::map<char, std::string> drives;
    for (const std::string& mapping : mappings) {
        const char letter = mapping.empty() ? 0 : upper(mapping[0]);
        // equals is the index where '=' must stand: 1 in "C=dir", moved to 2 in "C:=dir", so the
        // directory starts at index 2 or 3.
        std::size_t equals = 1;
        if (mapping.size() > equals && mapping[equals] == ':') ++equals;
        // The size test comes before the read of mapping[equals] and keeps it in range. It also
        // refuses an empty directory: "C=" has size 2, which is not above equals + 1.
        if (letter < 'A' || letter > 'Z' || mapping.size() <= equals + 1 || mapping[equals] != '=') {
            error_line("--drive '" + mapping + "': expected a drive letter, '=' and a directory, as in C=dir");
            return std::nullopt;
        }
        const std::string directory = mapping.substr(equals + 1);
        // emplace does not replace an existing entry, so "c=a" followed by "C=b" fails here.
        if (!drives.emplace(letter, directory).second) {
            error_line("--drive " + std::string(1, letter) + ": given more than once");
            return std::nullopt;
        }
        std::error_code ec;
        // With ec passed, a failed lookup yields a status instead of throwing.
        const fs::file_status status = fs::status(directory, ec);
        if (!fs::exists(status)) {
            error_line("--drive " + mapping + ": no such directory");
            return std::nullopt;
        }
        if (!fs::is_directory(status)) {
            error_line("--drive " + mapping + ": not a directory");
            return std::nullopt;
        }
    }
    return drives;
}

}  // namespace

int run_command(const std::string& file, const std::vector<std::string>& drive_mappings) {
    std::optional<std::map<char, std::string>> drives = parse_drives(drive_mappings);
    // Giving no drives is not an error: it yields an empty map, which still counts as a value
    // here.
    if (!drives) return run_exit_bad_setup;
    return run_in_terminal(file, *drives);
}

}  // namespace dosfx
