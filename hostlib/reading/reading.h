// What dosfx list, test and extract share: FILE opened (or standard
// input spooled), the entries chosen by name and DOS wildcard, and the
// closing report of a walk that stopped early or a pattern that matched
// nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hostlib/reading/installer_file.h"
#include "hostlib/reading/standard_input.h"

namespace dosfx {

// What the reading commands (list, test, extract) are asked for besides
// FILE ("-": standard input).
struct ReadingOptions {
    // Names and DOS wildcards of the entries to take; none takes all.
    std::vector<std::string> patterns;
    // list: the names alone; test and extract: no line for what is fine,
    // no progress bar.
    bool quiet = false;
    bool json = false;          // list and test: one JSON object (see archive_json.h)
    bool keep_damaged = false;  // extract: keep what a damaged entry decodes to
    bool to_stdout = false;     // extract: the bytes to standard output
};

// An installer opened for a reading command, with the entries it chose.
struct Reading {
    SpooledInput spooled;
    std::string shown;  // FILE as messages name it
    std::optional<InstallerFile> installer;
    std::vector<const EntryInfo*> chosen;
    std::vector<std::string> unmatched;
};

// Opens FILE (spooling standard input for "-") and chooses the entries
// that the patterns name.  False, with the error line written, when there
// is no archive to read at all; an archive that is cut or damaged is read
// as far as it goes, and finish reports it.
bool open_for_reading(const std::string& file, const ReadingOptions& options, Reading& reading);

// The lines about the archive as a whole, once the entries are done: a
// walk that stopped early, the patterns that matched nothing, an input
// that changed while it was read.  Returns status, 1 for the first two, 2
// for the last.
int finish(const Reading& reading, int status);

// "3 files", "3 files in 2 folders", of the entries given.
std::string count_text(const std::vector<const EntryInfo*>& entries);
std::size_t file_count(const std::vector<const EntryInfo*>& entries);

}  // namespace dosfx
