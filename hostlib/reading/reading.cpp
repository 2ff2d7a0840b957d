#include "hostlib/reading/reading.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostlib/error_line.h"
#include "hostlib/exit_status.h"
#include "hostlib/input_file.h"
#include "hostlib/reading/member_patterns.h"
#include "hostlib/shown_name.h"

namespace dosfx {

namespace {

// Whether path lies below the folder folder.
bool lies_in(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '\\';
}

}  // namespace

// Opens FILE (spooling standard input for "-") and chooses the entries
// that the patterns name.  False, with the error line written, when there
// is no archive to read at all; an archive that is cut or damaged is read
// as far as it goes, and finish reports it.
bool open_for_reading(const std::string& file, const ReadingOptions& options, Reading& reading) {
    reading.shown = file == "-" ? input_name(file) : shown(file);
    std::string error;
    const std::optional<std::string> path = input_path(file, reading.spooled, error);
    if (!path) {
        error_line(error);
        return false;
    }
    reading.installer = open_installer(*path, error);
    if (!reading.installer) {
        if (file == "-" && error.compare(0, path->size(), *path) == 0)
            error = reading.shown + error.substr(path->size());
        error_line(error);
        return false;
    }
    // A folder that a pattern names without wildcards brings everything
    // below it, and an entry below folders brings those folders, so that it
    // has a place.
    MemberSelection selection(options.patterns);
    const std::vector<EntryInfo>& entries = reading.installer->entries;
    std::vector<bool> chosen(entries.size(), false);
    std::vector<std::string> chosen_folders;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& path = entries[i].path;
        const bool below = std::any_of(chosen_folders.begin(), chosen_folders.end(),
                                       [&](const std::string& folder) { return lies_in(path, folder); });
        if (!below && !selection.selects(path)) continue;
        chosen[i] = true;
        if (entries[i].is_folder() && (below || selection.names_exactly(path))) chosen_folders.push_back(path);
    }
    // Each chosen entry brings the folders before it that its path lies
    // in: every prefix of its path that ends before a separator, looked up
    // by name (one pass, however many entries there are).
    std::unordered_map<std::string, std::vector<std::size_t>> folders_by_path;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].is_folder()) folders_by_path[entries[i].path].push_back(i);
    for (std::size_t i = 0; i < entries.size() && !folders_by_path.empty(); ++i) {
        if (!chosen[i]) continue;
        const std::string& path = entries[i].path;
        for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
            const auto found = folders_by_path.find(path.substr(0, at));
            if (found == folders_by_path.end()) continue;
            for (const std::size_t j : found->second)
                if (j < i) chosen[j] = true;
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (chosen[i]) reading.chosen.push_back(&entries[i]);
    reading.unmatched = selection.unmatched();
    return true;
}

// The lines about the archive as a whole, once the entries are done: a
// walk that stopped early and the patterns that matched nothing.  Returns
// status, or 1 for either.
int finish(const Reading& reading, int status) {
    if (changed_meanwhile(*reading.installer)) return exit_bad_file;
    if (!reading.installer->structure_error.empty())
        error_line(reading.shown + ": archive " + reading.installer->structure_error);
    for (const std::string& pattern : reading.unmatched)
        error_line(reading.shown + ": " + shown(pattern) + ": no entry of that name");
    if (status == exit_ok && (!reading.installer->structure_error.empty() || !reading.unmatched.empty()))
        return exit_entry_failed;
    return status;
}

// "3 files", "3 files in 2 folders", of the entries given.
std::string count_text(const std::vector<const EntryInfo*>& entries) {
    std::size_t folders = 0;
    for (const EntryInfo* entry : entries) folders += entry->is_folder() ? 1 : 0;
    const std::size_t files = entries.size() - folders;
    std::string text = std::to_string(files) + (files == 1 ? " file" : " files");
    if (folders != 0) text += " in " + std::to_string(folders) + (folders == 1 ? " folder" : " folders");
    return text;
}

std::size_t file_count(const std::vector<const EntryInfo*>& entries) {
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [](const EntryInfo* e) { return !e->is_folder(); }));
}

}  // namespace dosfx
