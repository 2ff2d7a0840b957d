// dosfx list and dosfx test: the table of an installer's entries, and
// every entry decoded and checked against its CRC-16 without writing.

#include "hostlib/reading/listing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "hostlib/error_line.h"
#include "hostlib/exit_status.h"
#include "hostlib/reading/installer_file.h"
#include "hostlib/shown_name.h"
#include "hostlib/text_format.h"
#include "unpack/extract.h"

namespace dosfx {

int list_installer(const std::string& file) {
    std::optional<InstallerFile> installer = open_or_report(file);
    if (!installer) return exit_bad_file;

    // The name column is as wide as the longest path, and 12 at least.
    int width = 12;
    for (const EntryInfo& entry : installer->entries)
        width = std::max(width, static_cast<int>(listed_name(entry).size() + (entry.is_folder() ? 1 : 0)));
    const std::string rule(static_cast<std::size_t>(width), '-');
    std::printf("%-*s %10s %10s %6s  %-10s %-8s  %s\n", width, "Name", "Original", "Packed", "Ratio", "Date", "Time",
                "CRC");
    std::printf("%-*s %10s %10s %6s  %-10s %-8s  %s\n", width, rule.c_str(), "----------", "----------", "------",
                "----------", "--------", "----");
    uint64_t total_original = 0;
    uint64_t total_packed = 0;
    bool refused = false;
    for (const EntryInfo& entry : installer->entries) {
        const ArchiveEntry& r = entry.record;
        std::string name = listed_name(entry);
        if (entry.is_folder()) {
            std::printf("%-*s %10s %10s %6s  %-10s %-8s\n", width, (name + "\\").c_str(), "folder", "", "",
                        format_dos_date(r.file_date).c_str(), format_dos_time(r.file_time).c_str());
            continue;
        }
        std::printf("%-*s %10u %10u %6s  %-10s %-8s  %s\n", width, name.c_str(), r.original_size, r.packed_size,
                    ratio_text(r.packed_size, r.original_size, 5).c_str(), format_dos_date(r.file_date).c_str(),
                    format_dos_time(r.file_time).c_str(), hex16(r.crc16).c_str());
        if (entry.status == EntryStatus::bad_name) {
            error_line(shown(file) + ": entry " + std::to_string(entry.number) + " " + shown_name(entry) + ": " +
                       describe(entry.status));
            refused = true;
        }
        total_original += r.original_size;
        total_packed += r.packed_size;
    }
    std::printf("%-*s %10s %10s %6s\n", width, rule.c_str(), "----------", "----------", "------");
    std::string count = count_text(*installer);
    std::printf("%-*s %10llu %10llu %6s\n", width, count.c_str(), static_cast<unsigned long long>(total_original),
                static_cast<unsigned long long>(total_packed), ratio_text(total_packed, total_original, 5).c_str());
    if (changed_meanwhile(*installer)) return exit_bad_file;
    return refused ? exit_entry_failed : exit_ok;
}

int test_installer(const std::string& file) {
    std::optional<InstallerFile> installer = open_or_report(file);
    if (!installer) return exit_bad_file;

    int bad = 0;
    for (const EntryInfo& entry : installer->entries) {
        if (entry.is_folder()) continue;
        std::string why = refusal(entry);
        if (why.empty()) {
            seek_to_entry_data(entry);
            const ExtractOutcome extracted = extract_entry(archive_walk.handle, nullptr, entry.record.packed_size,
                                                           entry.record.original_size, nullptr);
            const ExtractResult result = extracted.result;
            if (result == ExtractResult::no_memory) {
                error_line("out of memory");
                return exit_no_memory;
            }
            if (result == ExtractResult::damaged)
                why = packed_data_too_short;
            else if (extracted.crc != entry.record.crc16)
                why = "damaged (CRC " + hex16(extracted.crc) + ", expected " + hex16(entry.record.crc16) + ")";
        }
        std::string name = listed_name(entry);
        if (why.empty()) {
            std::printf("%-12s OK\n", name.c_str());
        } else {
            std::printf("%-12s %s\n", name.c_str(), why.c_str());
            ++bad;
        }
    }
    if (changed_meanwhile(*installer)) return exit_bad_file;
    if (bad == 0) {
        std::printf("%s OK\n", count_text(*installer).c_str());
        return exit_ok;
    }
    error_line(shown(file) + ": " + std::to_string(bad) + " of " +
               std::to_string(installer->entries.size() - installer->folders) + " files failed the test");
    return exit_entry_failed;
}

}  // namespace dosfx
