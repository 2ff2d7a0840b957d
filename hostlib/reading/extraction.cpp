// dosfx extract: every entry into a directory, each file placed under its
// own name only once it is whole and intact.

#include "hostlib/reading/extraction.h"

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

#include "hostlib/building/dos_names.h"
#include "hostlib/error_line.h"
#include "hostlib/exit_status.h"
#include "hostlib/input_file.h"
#include "hostlib/output/output_file.h"
#include "hostlib/reading/extract_progress.h"
#include "hostlib/reading/installer_file.h"
#include "hostlib/shown_name.h"
#include "hostlib/text_format.h"
#include "platform/host/host_platform.h"
#include "unpack/extract.h"

namespace dosfx {

namespace fs = std::filesystem;

namespace {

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

// Where an entry goes: the extraction directory is drive C:, and every
// target is its entry's path below the root.
struct Targets {
    std::string directory;
    std::string dos(const EntryInfo& entry) const { return "C:\\" + entry.path; }
    std::string shown(const EntryInfo& entry) const {
        std::string relative = entry.path;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return dosfx::shown((fs::path(directory) / relative).string());
    }
};

// Names every target that is in the way, each on its line; true when
// there is one.
bool report_what_is_in_the_way(const InstallerFile& installer, ExistingFiles policy, const Targets& targets) {
    const auto target_of = [&](const EntryInfo& entry) { return targets.dos(entry); };
    const auto shown_target = [&](const EntryInfo& entry) { return targets.shown(entry); };
    // Nothing is written until every file that is in the way has been
    // found: without a policy for existing files the user hears of all of
    // them at once, and no file of theirs is touched.
    // What is not a regular file (a directory, a FIFO, a device, a socket,
    // a link that leads out of DIR) is in the way whatever the policy: it
    // is never opened, replaced or skipped silently.
    bool in_the_way = false;
    std::set<std::string> names;
    for (const EntryInfo& entry : installer.entries) {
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
    return in_the_way;
}

}  // namespace

int extract_installer(const std::string& file, const std::string& directory, ExistingFiles policy, bool quiet) {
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
    const Targets targets{directory};
    const auto target_of = [&](const EntryInfo& entry) { return targets.dos(entry); };
    const auto shown_target = [&](const EntryInfo& entry) { return targets.shown(entry); };

    // What an extraction here left when it was killed goes first; the
    // user hears of it.
    const AbandonedFiles abandoned = remove_abandoned_partial_files(directory);
    for (const std::string& path : abandoned.removed)
        warning_line("removed " + shown(path) + ", a partial file that an extraction left when it was stopped");
    for (const std::string& path : abandoned.unsure)
        warning_line(shown(path) +
                     ": probably a partial file of an earlier dosfx's extraction; remove it if no dosfx is running");

    const bool in_the_way = report_what_is_in_the_way(*installer, policy, targets);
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
    struct Unstage {
        ~Unstage() { host::set_staged_creation(false); }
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
