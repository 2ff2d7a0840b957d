// dosfx extract: an installer's entries as files in a directory, or their
// bytes on standard output.

#include "hostlib/reading/extraction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hostlib/building/dos_names.h"
#include "hostlib/error_line.h"
#include "hostlib/exit_status.h"
#include "hostlib/input_file.h"
#include "hostlib/output/output_file.h"
#include "hostlib/reading/extract_progress.h"
#include "hostlib/reading/installer_file.h"
#include "hostlib/reading/reading.h"
#include "hostlib/shown_name.h"
#include "hostlib/text_format.h"
#include "platform/host/host_io.h"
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
            const host::FileKind kind = host::file_kind(host_path, true);
            return kind != host::FileKind::absent ? kind_of_file(kind) : std::string("a device");
        }
        default:
            return {};
    }
}

// Copies the file at path to standard output; false when a read or a
// write fails.
bool copy_to_stdout(const std::string& path) {
    const int fd = host::open_for_reading(path);
    std::FILE* in = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (in == nullptr) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    std::vector<char> chunk(1 << 16);
    bool ok = true;
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (n > 0 && std::fwrite(chunk.data(), 1, n, stdout) != n) {
            ok = false;
            break;
        }
        if (n < chunk.size()) {
            ok = !std::ferror(in);
            break;
        }
    }
    std::fclose(in);
    return std::fflush(stdout) == 0 && ok;
}

// A directory of its own for the files that go to standard output, removed
// with what is left in it.
struct ScratchDirectory {
    std::string path;
    ScratchDirectory() : path(host::make_temporary_directory("dosfx-out-")) {}
    ~ScratchDirectory() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(host::fs_path(path), ec);
    }
};

}  // namespace

int extract_installer(const std::string& file, const std::string& directory, ExistingFiles policy,
                      const ReadingOptions& options) {
    Reading reading;
    if (!open_for_reading(file, options, reading)) return exit_bad_file;
    // Standard output holds the bytes alone; the lines of the files that are
    // fine are left out there as with -q.
    const bool quiet = options.quiet || options.to_stdout;
    // The lines for each file go where they do not mix with the bytes.
    std::FILE* report = options.to_stdout ? stderr : stdout;

    ScratchDirectory scratch;
    std::string into = directory;
    if (options.to_stdout) {
        if (scratch.path.empty()) {
            error_line(std::string("cannot make a temporary directory (") + std::strerror(errno) + ")");
            return exit_write_failed;
        }
        into = scratch.path;
    }
    // Something in the way of DIR is the user's to move; a DIR that the
    // system will not create (a read-only file system, no permission) is a
    // failed write, as for any file.
    std::error_code ec;
    const fs::path where = host::fs_path(into);
    const bool existed = fs::exists(fs::symlink_status(where, ec)) || fs::exists(where, ec);
    // Made here and now (its mkdir succeeded), DIR holds nothing.
    const bool made_here = !existed && fs::create_directories(where, ec);
    if (!existed && ec) {
        error_line(shown(into) + ": cannot be created (" + ec.message() + ")");
        return exit_write_failed;
    }
    if (!fs::is_directory(where, ec)) {
        error_line(shown(into) + ": not a directory" + (ec ? " (" + ec.message() + ")" : ""));
        return exit_entry_failed;
    }
    // The extraction directory is drive C:, and every target is its
    // entry's path below the root, each level of it a plain name that the
    // walk checked: no entry can reach beyond it, and a symbolic link on
    // the way that leads outside is in the way like one at the name.
    if (!host::map_drive('C', host::utf8_path(fs::absolute(where))) || !host::select_drive('C')) {
        error_line(shown(into) + ": cannot be used");
        return exit_entry_failed;
    }
    auto target_of = [](const EntryInfo& entry) { return "C:\\" + entry.path; };
    auto shown_target = [&](const EntryInfo& entry) {
        if (options.to_stdout) return listed_name(entry);
        std::string relative = entry.path;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return shown(host::display_join(directory, relative));
    };

    // What an extraction here left when it was killed goes first; the
    // user hears of it.
    if (!options.to_stdout) {
        const AbandonedFiles abandoned = remove_abandoned_partial_files(directory);
        for (const std::string& path : abandoned.removed)
            warning_line("removed " + shown(path) + ", a partial file that an extraction left when it was stopped");
        for (const std::string& path : abandoned.unsure)
            warning_line(
                shown(path) +
                ": probably a partial file of an earlier dosfx's extraction; remove it if no dosfx is running");
    }

    // Each file is written under a temporary name beside its own and
    // renamed into place once it is whole and intact (where nothing is at
    // its name, it is made there exclusively instead, and removed if it
    // fails): what sits at the name (a hard link to a file elsewhere, the
    // installer being read) is replaced as a name, never written through,
    // and an entry that fails leaves no trace and whatever was there
    // before.  To standard output goes the staged file's copy, once it is
    // whole and intact.  Staging starts before the check below, whose
    // lookups it keeps for the creations.
    host::set_staged_creation(true);
    struct Unstage {
        ~Unstage() { host::set_staged_creation(false); }
    } unstage;

    // Nothing is written until every file that is in the way has been
    // found: without a policy for existing files the user hears of all of
    // them at once, and no file of theirs is touched.
    // What is not a regular file (a directory, a FIFO, a device, a socket,
    // a link that leads out of DIR) is in the way whatever the policy: it
    // is never opened, replaced or skipped silently.
    bool in_the_way = false;
    std::set<std::string> names;
    for (const EntryInfo* entry : reading.chosen) {
        if (entry->status == EntryStatus::bad_name || options.to_stdout) continue;
        // A file's lookup here is the only one its creation needs where
        // nothing is at its name (host::look_up_target); in a DIR made
        // just now nothing is at any name, and none is looked up.
        host::HostObject object = host::HostObject::absent;
        if (made_here) {
            if (!entry->is_folder()) host::expect_nothing_at(target_of(*entry).c_str());
        } else {
            object = entry->is_folder() ? host::host_object_at(target_of(*entry).c_str())
                                        : host::look_up_target(target_of(*entry).c_str());
        }
        // A file that an extraction was writing at its own name when it was
        // killed is not in the way: it goes, and the user hears of it.
        if (!entry->is_folder() && object == host::HostObject::regular_file &&
            remove_abandoned_in_place_file(host::host_path_of(target_of(*entry).c_str()))) {
            warning_line("removed " + shown_target(*entry) +
                         ", a partial file that an extraction left when it was stopped");
            object = host::HostObject::absent;
        }
        if (entry->is_folder()) {
            // A folder that is there already is used as it is.
            if (object == host::HostObject::regular_file) {
                error_line(shown_target(*entry) + ": a file is in the way of the folder");
                in_the_way = true;
            } else if (object != host::HostObject::directory && object != host::HostObject::absent) {
                error_line(shown_target(*entry) + ": " + blocker_text(object, target_of(*entry)) + " is in the way");
                in_the_way = true;
            }
            continue;
        }
        bool duplicate = !names.insert(upper_case_name(entry->path)).second;
        bool exists = object == host::HostObject::regular_file;
        if (std::string blocker = blocker_text(object, target_of(*entry)); !blocker.empty()) {
            error_line(shown_target(*entry) + ": " + blocker + " is in the way");
            in_the_way = true;
        } else if (policy == ExistingFiles::refuse && (exists || duplicate)) {
            error_line(shown_target(*entry) + (duplicate ? ": the archive holds this name twice"
                                                         : ": already exists (use --overwrite or --skip-existing)"));
            in_the_way = true;
        }
    }
    if (in_the_way) {
        error_line("nothing extracted");
        return exit_entry_failed;
    }

    uint64_t total = 0;
    for (const EntryInfo* entry : reading.chosen)
        if (!entry->is_folder()) total += entry->record.original_size;
    ExtractProgress progress(!quiet && host::is_terminal(2), total);
    int failed = 0;
    int not_written = 0;
    int kept = 0;
    for (const EntryInfo* entry_pointer : reading.chosen) {
        const EntryInfo& entry = *entry_pointer;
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
            error_line(reading.shown + ": entry " + std::to_string(entry.number) + " " + listed_name(entry) + ": " +
                       why);
            ++failed;
            continue;
        }
        std::string target = target_of(entry);
        if (!options.to_stdout && policy == ExistingFiles::skip &&
            host::host_object_at(target.c_str()) != host::HostObject::absent) {
            if (!quiet) std::fprintf(report, "%-12s skipped (exists)\n", listed_name(entry).c_str());
            continue;
        }
        seek_to_entry_data(entry);
        progress.entry_started(shown_target(entry));
        const ExtractOutcome extracted = extract_entry(archive_walk.handle, target.c_str(), entry.record.packed_size,
                                                       entry.record.original_size, nullptr);
        ExtractResult result = extracted.result;
        progress.entry_ended(entry.record.original_size);
        if (result == ExtractResult::no_memory) {
            host::discard_staged_file();
            error_line("out of memory");
            return exit_no_memory;
        }
        if (result == ExtractResult::create_failed || result == ExtractResult::write_failed) {
            host::discard_staged_file();
            error_line(shown_target(entry) +
                       (result == ExtractResult::create_failed ? ": cannot be created ("
                                                               : ": cannot be written completely (") +
                       host::last_file_error() + ")");
            ++failed;
            ++not_written;
            continue;
        }
        std::string damage;
        if (result == ExtractResult::damaged)
            damage = packed_data_too_short;
        else if (extracted.crc != entry.record.crc16)
            damage = "damaged (CRC " + hex16(extracted.crc) + ", expected " + hex16(entry.record.crc16) + ")";
        if (!damage.empty()) {
            ++failed;
            if (!options.keep_damaged) {
                host::discard_staged_file();
                std::fprintf(report, "%-12s %s%s\n", listed_name(entry).c_str(), damage.c_str(),
                             result == ExtractResult::damaged ? "" : "; not extracted");
                continue;
            }
        }
        if (options.to_stdout) {
            // Placed in the scratch directory, copied out, and gone again.
            const std::string placed = host::host_path_of(target.c_str());
            const bool copied = host::place_staged_file(true) && copy_to_stdout(placed);
            ::unlink(placed.c_str());
            if (!copied) {
                error_line(std::string("standard output cannot be written (") + std::strerror(errno) + ")");
                return exit_write_failed;
            }
        } else {
            host::stamp_staged_file(entry.record.file_time, entry.record.file_date);
            if (!host::place_staged_file(policy == ExistingFiles::overwrite)) {
                const std::string place_error = host::last_file_error();
                if (policy == ExistingFiles::skip && place_error == std::strerror(EEXIST)) {
                    if (!quiet) std::fprintf(report, "%-12s skipped (exists)\n", listed_name(entry).c_str());
                    if (!damage.empty()) --failed;
                    continue;
                }
                error_line(shown_target(entry) + ": cannot be created (" + place_error + ")");
                if (damage.empty()) ++failed;
                ++not_written;
                continue;
            }
        }
        if (!damage.empty()) {
            ++kept;
            std::fprintf(report, "%-12s %s; kept as decoded (--keep-damaged)\n", listed_name(entry).c_str(),
                         damage.c_str());
        } else if (!quiet) {
            std::fprintf(report, "%-12s OK\n", listed_name(entry).c_str());
        }
    }
    // Folders are dated last: every file written into one changes its date.
    if (!options.to_stdout)
        for (const EntryInfo* entry : reading.chosen)
            if (entry->is_folder())
                set_directory_stamp(target_of(*entry).c_str(), entry->record.file_time, entry->record.file_date);
    if (failed != 0) {
        error_line(reading.shown + ": " + std::to_string(failed) + " of " + std::to_string(file_count(reading.chosen)) +
                   " files not extracted intact" +
                   (kept != 0 ? " (" + std::to_string(kept) + " damaged kept)" : std::string()));
        return finish(reading, not_written != 0 ? exit_write_failed : exit_entry_failed);
    }
    return finish(reading, exit_ok);
}

}  // namespace dosfx
