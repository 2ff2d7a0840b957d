#include "tools/dosfx/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/host/host_platform.h"
#include "tools/dosfx/dos_names.h"
#include "tools/dosfx/error_line.h"
#include "tools/dosfx/extract_progress.h"
#include "tools/dosfx/input_file.h"
#include "tools/dosfx/installer_file.h"
#include "tools/dosfx/output_file.h"
#include "tools/dosfx/shown_name.h"
#include "tools/dosfx/text_format.h"
#include "unpack/extract.h"

namespace dosfx {

namespace fs = std::filesystem;

namespace {

// Opens the installer and turns a broken walk into its error line.
std::optional<InstallerFile> open_or_report(const std::string& file) {
    std::string error;
    std::optional<InstallerFile> installer = open_installer(file, error);
    if (!installer) {
        error_line(error);
        return std::nullopt;
    }
    if (!installer->structure_error.empty()) {
        error_line(shown(file) + ": " + installer->structure_error);
        return std::nullopt;
    }
    return installer;
}

// Whether the installer changed while it was read (its size or its
// modification time), which makes whatever was read of it unsure; said in
// one line.
bool changed_meanwhile(const InstallerFile& installer) {
    if (!installer.changed()) return false;
    error_line(shown(installer.path) + ": " + changed_while_read);
    return true;
}

// An entry whose stream needs more bytes than its packed data holds; the
// extraction stopped at the chunk that noticed it.
const char packed_data_too_short[] = "damaged (its packed data ends before its bytes do)";

// Why an entry cannot be decoded at all, or an empty text when it can.
std::string refusal(const EntryInfo& entry) {
    if (entry.status == EntryStatus::bad_name) return describe(entry.status) + "; refused";
    if (entry.length_field != entry.record.original_size)
        return "its packed data is for " + std::to_string(entry.length_field) + " bytes but its record says " +
               std::to_string(entry.record.original_size) + "; damaged";
    return {};
}

// What makes a name unusable for extraction, or an empty text.
std::string blocker_text(host::HostObject object, const std::string& dos_path) {
    switch (object) {
        case host::HostObject::directory:
            return "a directory";
        case host::HostObject::outside_link:
            return "a symbolic link that leads outside the directory";
        case host::HostObject::special: {
            const std::string host_path = host::host_path_of(dos_path.c_str());
            struct stat st {};
            return ::stat(host_path.c_str(), &st) == 0 ? kind_of_file(st) : std::string("a device");
        }
        default:
            return {};
    }
}

// How an entry's name is printed: a refused name always in quotes.
std::string shown_name(const EntryInfo& entry) {
    return entry.status == EntryStatus::bad_name ? quoted_name(entry.name()) : shown(entry.name());
}

// How a listing names an entry: with its folders, a refused one quoted.
std::string listed_name(const EntryInfo& entry) {
    return entry.status == EntryStatus::bad_name ? shown_name(entry) : shown(entry.path);
}

// "3 files", "3 files in 2 folders".
std::string count_text(const InstallerFile& installer) {
    const std::size_t files = installer.entries.size() - installer.folders;
    std::string text = std::to_string(files) + (files == 1 ? " file" : " files");
    if (installer.folders != 0)
        text += " in " + std::to_string(installer.folders) + (installer.folders == 1 ? " folder" : " folders");
    return text;
}

}  // namespace

int list_command(const std::string& file) {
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

int test_command(const std::string& file) {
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

int extract_command(const std::string& file, const std::string& directory, ExistingFiles policy, bool quiet) {
    std::optional<InstallerFile> installer = open_or_report(file);
    if (!installer) return exit_bad_file;

    // Something in the way of DIR is the user's to move; a DIR that the
    // system will not create (a read-only file system, no permission) is a
    // failed write, as for any file.
    std::error_code ec;
    const bool existed = fs::exists(fs::symlink_status(directory, ec)) || fs::exists(directory, ec);
    if (!existed) fs::create_directories(directory, ec);
    if (!existed && ec) {
        error_line(shown(directory) + ": cannot be created (" + ec.message() + ")");
        return exit_write_failed;
    }
    if (!fs::is_directory(directory, ec)) {
        error_line(shown(directory) + ": not a directory" + (ec ? " (" + ec.message() + ")" : ""));
        return exit_entry_failed;
    }
    // The extraction directory is drive C:, and every target is its
    // entry's path below the root, each level of it a plain name that the
    // walk checked: no entry can reach beyond it, and a symbolic link on
    // the way that leads outside is in the way like one at the name.
    if (!host::map_drive('C', fs::absolute(directory).string()) || !host::select_drive('C')) {
        error_line(directory + ": cannot be used");
        return exit_entry_failed;
    }
    auto target_of = [](const EntryInfo& entry) { return "C:\\" + entry.path; };
    auto shown_target = [&](const EntryInfo& entry) {
        std::string relative = entry.path;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return shown((fs::path(directory) / relative).string());
    };

    // What an extraction here left when it was killed goes first; the
    // user hears of it.
    const AbandonedFiles abandoned = remove_abandoned_partial_files(directory);
    for (const std::string& path : abandoned.removed)
        warning_line("removed " + shown(path) + ", a partial file that an extraction left when it was stopped");
    for (const std::string& path : abandoned.unsure)
        warning_line(shown(path) +
                     ": probably a partial file of an earlier dosfx's extraction; remove it if no dosfx is running");

    // Nothing is written until every file that is in the way has been
    // found: without a policy for existing files the user hears of all of
    // them at once, and no file of theirs is touched.
    // What is not a regular file (a directory, a FIFO, a device, a socket,
    // a link that leads out of DIR) is in the way whatever the policy: it
    // is never opened, replaced or skipped silently.
    bool in_the_way = false;
    std::set<std::string> names;
    for (const EntryInfo& entry : installer->entries) {
        if (entry.status == EntryStatus::bad_name) continue;
        const host::HostObject object = host::host_object_at(target_of(entry).c_str());
        if (entry.is_folder()) {
            // A folder that is there already is used as it is.
            if (object == host::HostObject::regular_file) {
                error_line(shown_target(entry) + ": a file is in the way of the folder");
                in_the_way = true;
            } else if (object != host::HostObject::directory && object != host::HostObject::absent) {
                error_line(shown_target(entry) + ": " + blocker_text(object, target_of(entry)) + " is in the way");
                in_the_way = true;
            }
            continue;
        }
        bool duplicate = !names.insert(upper_case_name(entry.path)).second;
        bool exists = object == host::HostObject::regular_file;
        if (std::string blocker = blocker_text(object, target_of(entry)); !blocker.empty()) {
            error_line(shown_target(entry) + ": " + blocker + " is in the way");
            in_the_way = true;
        } else if (policy == ExistingFiles::refuse && (exists || duplicate)) {
            error_line(shown_target(entry) + (duplicate ? ": the archive holds this name twice"
                                                        : ": already exists (use --overwrite or --skip-existing)"));
            in_the_way = true;
        }
    }
    if (in_the_way) {
        error_line("nothing extracted");
        return exit_entry_failed;
    }

    // Each file is written under a temporary name beside its own and
    // renamed into place once it is whole and intact: what sits at the
    // name (a hard link to a file elsewhere, the installer being read) is
    // replaced as a name, never written through, and an entry that fails
    // leaves no trace and whatever was there before.
    host::set_staged_creation(true);
    remove_on_signal(host::staged_file_path());
    struct Unstage {
        ~Unstage() {
            host::set_staged_creation(false);
            forget_on_signal(host::staged_file_path());
        }
    } unstage;

    uint64_t total = 0;
    for (const EntryInfo& entry : installer->entries)
        if (!entry.is_folder()) total += entry.record.original_size;
    ExtractProgress progress(!quiet && ::isatty(STDERR_FILENO), total);
    int failed = 0;
    int not_written = 0;
    for (const EntryInfo& entry : installer->entries) {
        if (entry.is_folder()) {
            const std::string target = target_of(entry);
            if (host::host_object_at(target.c_str()) != host::HostObject::directory &&
                !make_directory(target.c_str())) {
                error_line(shown_target(entry) + ": cannot be created (" + host::last_file_error() + ")");
                ++failed;
                ++not_written;
            }
            continue;
        }
        std::string why = refusal(entry);
        if (!why.empty()) {
            error_line(shown(file) + ": entry " + std::to_string(entry.number) + " " + listed_name(entry) + ": " + why);
            ++failed;
            continue;
        }
        std::string target = target_of(entry);
        if (policy == ExistingFiles::skip && host::host_object_at(target.c_str()) != host::HostObject::absent) {
            if (!quiet) std::printf("%-12s skipped (exists)\n", listed_name(entry).c_str());
            continue;
        }
        seek_to_entry_data(entry);
        progress.entry_started(shown_target(entry));
        const ExtractOutcome extracted = extract_entry(archive_walk.handle, target.c_str(), entry.record.packed_size,
                                                       entry.record.original_size, nullptr);
        ExtractResult result = extracted.result;
        progress.entry_ended(entry.record.original_size);
        if (result != ExtractResult::ok) host::discard_staged_file();
        if (result == ExtractResult::damaged) {
            std::printf("%-12s %s\n", listed_name(entry).c_str(), packed_data_too_short);
            ++failed;
            continue;
        }
        if (result == ExtractResult::no_memory) {
            error_line("out of memory");
            return exit_no_memory;
        }
        if (result == ExtractResult::create_failed) {
            error_line(shown_target(entry) + ": cannot be created (" + host::last_file_error() + ")");
            ++failed;
            ++not_written;
            continue;
        }
        if (result == ExtractResult::write_failed) {
            error_line(shown_target(entry) + ": cannot be written completely (" + host::last_file_error() + ")");
            ++failed;
            ++not_written;
            continue;
        }
        if (extracted.crc != entry.record.crc16) {
            host::discard_staged_file();
            std::printf("%-12s damaged (CRC %s, expected %s); not extracted\n", listed_name(entry).c_str(),
                        hex16(extracted.crc).c_str(), hex16(entry.record.crc16).c_str());
            ++failed;
            continue;
        }
        host::stamp_staged_file(entry.record.file_time, entry.record.file_date);
        if (!host::place_staged_file(policy == ExistingFiles::overwrite)) {
            const std::string why = host::last_file_error();
            if (policy == ExistingFiles::skip && why == std::strerror(EEXIST)) {
                if (!quiet) std::printf("%-12s skipped (exists)\n", listed_name(entry).c_str());
                continue;
            }
            error_line(shown_target(entry) + ": cannot be created (" + why + ")");
            ++failed;
            ++not_written;
            continue;
        }
        if (!quiet) std::printf("%-12s OK\n", listed_name(entry).c_str());
    }
    // Folders are dated last: every file written into one changes its date.
    for (const EntryInfo& entry : installer->entries)
        if (entry.is_folder())
            set_directory_stamp(target_of(entry).c_str(), entry.record.file_time, entry.record.file_date);
    if (changed_meanwhile(*installer)) return exit_bad_file;
    if (failed != 0) {
        error_line(shown(file) + ": " + std::to_string(failed) + " of " + std::to_string(installer->entries.size()) +
                   " files not extracted intact");
        return not_written != 0 ? exit_write_failed : exit_entry_failed;
    }
    return exit_ok;
}

}  // namespace dosfx
