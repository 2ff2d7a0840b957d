// dosfx list and dosfx test: the table of an installer's entries (or its
// JSON), and every entry decoded and checked against its CRC-16 without
// writing.

#include "hostlib/reading/listing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "hostlib/error_line.h"
#include "hostlib/exit_status.h"
#include "hostlib/reading/archive_json.h"
#include "hostlib/reading/installer_file.h"
#include "hostlib/reading/reading.h"
#include "hostlib/shown_name.h"
#include "hostlib/text_format.h"
#include "unpack/extract.h"

namespace dosfx {

namespace {

// The byte prints as two hex digits, such as 0x1A, which with its NUL takes 5 of the 8 characters.
std::string padding_note(const InstallerFile& installer) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", installer.padding_byte);
    return "the file ends in " + std::to_string(installer.padding) + " bytes of padding (" + byte +
           ") behind the archive, as a file transfer fills its last block; they are left out";
}

}  // namespace

// Refused names are reported first, then the entries go out as JSON, bare names or the table; JSON
// is tested before quiet, so it wins when both are set. Each form ends in finish, which may still
// change the status for a broken walk, an unmatched pattern or a file that changed.
int list_installer(const std::string& file, const ReadingOptions& options) {
    Reading reading;
    if (!open_for_reading(file, options, reading)) return exit_bad_file;
    // reading.chosen points into this installer's entries, so they must stay in place and
    // unaltered until the last loop is done.
    const InstallerFile& installer = *reading.installer;
    bool refused = false;
    for (const EntryInfo* entry : reading.chosen) {
        if (entry->status != EntryStatus::bad_name) continue;
        error_line(reading.shown + ": entry " + std::to_string(entry->number) + " " + shown_name(*entry) + ": " +
                   describe(entry->status));
        // A refused entry is still listed; it only changes the exit status.
        refused = true;
    }
    if (options.json) {
        std::fputs(archive_json("list", file, installer, reading.chosen, nullptr, reading.unmatched).c_str(), stdout);
        return finish(reading, refused ? exit_entry_failed : exit_ok);
    }
    if (options.quiet) {
        for (const EntryInfo* entry : reading.chosen)
            std::printf("%s%s\n", listed_name(*entry).c_str(), entry->is_folder() ? "\\" : "");
        return finish(reading, refused ? exit_entry_failed : exit_ok);
    }

    // The name column is as wide as the longest path, and 12 at least.
    int width = 12;
    // A folder is printed with a backslash behind its name, hence the one more: SOUND\MIDI counts
    // 11 and leaves the width at 12, while SOUND\MIDI\INTRO.MID widens it to 20.
    for (const EntryInfo* entry : reading.chosen)
        width = std::max(width, static_cast<int>(listed_name(*entry).size() + (entry->is_folder() ? 1 : 0)));
    const std::string rule(static_cast<std::size_t>(width), '-');
    std::printf("%-*s %10s %10s %6s  %-10s %-8s  %s\n", width, "Name", "Original", "Packed", "Ratio", "Date", "Time",
                "CRC");
    std::printf("%-*s %10s %10s %6s  %-10s %-8s  %s\n", width, rule.c_str(), "----------", "----------", "------",
                "----------", "--------", "----");
    // Each record's sizes are 32-bit, so a sum over many entries needs 64. Folders skip the
    // additions.
    uint64_t total_original = 0;
    uint64_t total_packed = 0;
    for (const EntryInfo* entry : reading.chosen) {
        const ArchiveEntry& r = entry->record;
        const std::string name = listed_name(*entry);
        if (entry->is_folder()) {
            std::printf("%-*s %10s %10s %6s  %-10s %-8s\n", width, (name + "\\").c_str(), "folder", "", "",
                        format_dos_date(r.file_date).c_str(), format_dos_time(r.file_time).c_str());
            continue;
        }
        std::printf("%-*s %10u %10u %6s  %-10s %-8s  %s\n", width, name.c_str(), r.original_size, r.packed_size,
                    ratio_text(r.packed_size, r.original_size, 5).c_str(), format_dos_date(r.file_date).c_str(),
                    format_dos_time(r.file_time).c_str(), hex16(r.crc16).c_str());
        total_original += r.original_size;
        total_packed += r.packed_size;
    }
    std::printf("%-*s %10s %10s %6s\n", width, rule.c_str(), "----------", "----------", "------");
    const std::string count = count_text(reading.chosen);
    std::printf("%-*s %10llu %10llu %6s\n", width, count.c_str(), static_cast<unsigned long long>(total_original),
                static_cast<unsigned long long>(total_packed), ratio_text(total_packed, total_original, 5).c_str());
    if (installer.padding != 0) std::printf("%s\n", padding_note(installer).c_str());
    return finish(reading, refused ? exit_entry_failed : exit_ok);
}

// An entry is checked in three steps: refusal looks for what rules out decoding, extract_entry
// notices packed data that runs out, and the CRC of the decoded bytes is compared with the
// record's. t.problem stays empty only when all three pass.
int test_installer(const std::string& file, const ReadingOptions& options) {
    Reading reading;
    if (!open_for_reading(file, options, reading)) return exit_bad_file;

    int bad = 0;
    std::vector<EntryTest> tests;
    for (const EntryInfo* entry : reading.chosen) {
        if (entry->is_folder()) {
            // The empty result still takes a slot, so that tests[i] belongs to reading.chosen[i]
            // when archive_json gets both.
            tests.push_back(EntryTest{});  // nothing to test
            continue;
        }
        EntryTest t{"ok", refusal(*entry), std::nullopt};
        if (!t.problem.empty()) t.result = entry->status == EntryStatus::bad_name ? "refused" : "damaged";
        if (t.problem.empty()) {
            // extract_entry is given the shared archive handle but no offset, so the handle has to
            // be moved to this entry's data first.
            seek_to_entry_data(*entry);
            const ExtractOutcome extracted = extract_entry(archive_walk.handle, nullptr, entry->record.packed_size,
                                                           entry->record.original_size, nullptr);
            const ExtractResult result = extracted.result;
            // Running out of memory says nothing about the entry, so the whole test ends here,
            // without the JSON object or the closing lines of finish.
            if (result == ExtractResult::no_memory) {
                error_line("out of memory");
                return exit_no_memory;
            }
            if (result == ExtractResult::damaged) {
                t.problem = packed_data_too_short;
            } else {
                // Kept even when it differs from the record; t.crc16 stays empty for an entry that
                // was refused or ran short.
                t.crc16 = extracted.crc;
                if (extracted.crc != entry->record.crc16)
                    t.problem =
                        "damaged (CRC " + hex16(extracted.crc) + ", expected " + hex16(entry->record.crc16) + ")";
            }
            if (!t.problem.empty()) t.result = "damaged";
        }
        const std::string name = listed_name(*entry);
        if (!t.problem.empty()) ++bad;
        // Quiet drops the OK lines but keeps the failures.
        if (!options.json && (!t.problem.empty() || !options.quiet))
            std::printf("%-12s %s\n", name.c_str(), t.problem.empty() ? "OK" : t.problem.c_str());
        tests.push_back(t);
    }
    if (options.json)
        std::fputs(archive_json("test", file, *reading.installer, reading.chosen, &tests, reading.unmatched).c_str(),
                   stdout);
    if (bad == 0) {
        if (!options.json && !options.quiet) std::printf("%s OK\n", count_text(reading.chosen).c_str());
        return finish(reading, exit_ok);
    }
    // Folders are never counted as bad, so the total leaves them out too: one bad file among 3
    // files and 2 folders gives "1 of 3".
    error_line(reading.shown + ": " + std::to_string(bad) + " of " + std::to_string(file_count(reading.chosen)) +
               " files failed the test");
    return finish(reading, exit_entry_failed);
}

}  // namespace dosfx
