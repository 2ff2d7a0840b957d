// dosfx list --json and dosfx test --json: the archive and its entries as
// one JSON object on standard output, for scripts.  The fields and their
// meaning are documented in the manual page (dosfx(1), "JSON OUTPUT"); a
// field is never renamed or given another meaning while "schema" stays 1,
// and fields added later come after those below.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hostlib/reading/installer_file.h"

namespace dosfx {

// What test found for one entry.
struct EntryTest {
    std::string result;             // "ok", "damaged" or "refused"; empty for a folder
    std::string problem;            // why, when not ok
    std::optional<uint16_t> crc16;  // the CRC-16 of the decoded bytes, when they were decoded
};

// The JSON text (with a final newline) for the entries of installer that
// were chosen; tests, for test --json, holds one result per chosen entry.
// shown_file is FILE as given.  unmatched: patterns that matched nothing.
std::string archive_json(const std::string& command, const std::string& shown_file, const InstallerFile& installer,
                         const std::vector<const EntryInfo*>& chosen, const std::vector<EntryTest>* tests,
                         const std::vector<std::string>& unmatched);

// A DOS date and time as ISO 8601 local time, "1994-05-01T12:00:00";
// nothing when the fields hold no valid date or time.
std::optional<std::string> iso_8601(uint16_t dos_date, uint16_t dos_time);

}  // namespace dosfx
