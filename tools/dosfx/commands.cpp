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
#include "tools/dosfx/archive_json.h"
#include "tools/dosfx/dos_names.h"
#include "tools/dosfx/error_line.h"
#include "tools/dosfx/extract_progress.h"
#include "tools/dosfx/input_file.h"
#include "tools/dosfx/installer_file.h"
#include "tools/dosfx/member_patterns.h"
#include "tools/dosfx/output_file.h"
#include "tools/dosfx/shown_name.h"
#include "tools/dosfx/standard_input.h"
#include "tools/dosfx/text_format.h"
#include "unpack/extract.h"

namespace dosfx {

namespace fs = std::filesystem;

namespace {

// Whether path lies below the folder folder.
bool lies_in(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '\\';
}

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
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::size_t j = 0; j < i && chosen[i]; ++j)
            if (entries[j].is_folder() && lies_in(entries[i].path, entries[j].path)) chosen[j] = true;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (chosen[i]) reading.chosen.push_back(&entries[i]);
    reading.unmatched = selection.unmatched();
    return true;
}

// Whether the installer changed while it was read (its size or its
// modification time), which makes whatever was read of it unsure; said in
// one line.
bool changed_meanwhile(const Reading& reading) {
    if (!reading.installer->changed()) return false;
    error_line(reading.shown + ": " + changed_while_read);
    return true;
}

// The lines about the archive as a whole, once the entries are done: a
// walk that stopped early and the patterns that matched nothing.  Returns
// status, or 1 for either.
int finish(const Reading& reading, int status) {
    if (changed_meanwhile(reading)) return exit_bad_file;
    if (!reading.installer->structure_error.empty())
        error_line(reading.shown + ": archive " + reading.installer->structure_error);
    for (const std::string& pattern : reading.unmatched)
        error_line(reading.shown + ": " + shown(pattern) + ": no entry of that name");
    if (status == exit_ok && (!reading.installer->structure_error.empty() || !reading.unmatched.empty()))
        return exit_entry_failed;
    return status;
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

std::string padding_note(const InstallerFile& installer) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", installer.padding_byte);
    return "the file ends in " + std::to_string(installer.padding) + " bytes of padding (" + byte +
           ") behind the archive, as a file transfer fills its last block; they are left out";
}

}  // namespace

int list_command(const std::string& file, const ReadingOptions& options) {
    Reading reading;
    if (!open_for_reading(file, options, reading)) return exit_bad_file;
    const InstallerFile& installer = *reading.installer;
    bool refused = false;
    for (const EntryInfo* entry : reading.chosen) {
        if (entry->status != EntryStatus::bad_name) continue;
        error_line(reading.shown + ": entry " + std::to_string(entry->number) + " " + shown_name(*entry) + ": " +
                   describe(entry->status));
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
    for (const EntryInfo* entry : reading.chosen)
        width = std::max(width, static_cast<int>(listed_name(*entry).size() + (entry->is_folder() ? 1 : 0)));
    const std::string rule(static_cast<std::size_t>(width), '-');
    std::printf("%-*s %10s %10s %6s  %-10s %-8s  %s\n", width, "Name", "Original", "Packed", "Ratio", "Date", "Time",
                "CRC");
    std::printf("%-*s %10s %10s %6s  %-10s %-8s  %s\n", width, rule.c_str(), "----------", "----------", "------",
                "----------", "--------", "----");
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

int test_command(const std::string& file, const ReadingOptions& options) {
    Reading reading;
    if (!open_for_reading(file, options, reading)) return exit_bad_file;

    int bad = 0;
    std::vector<EntryTest> tests;
    for (const EntryInfo* entry : reading.chosen) {
        if (entry->is_folder()) {
            tests.push_back(EntryTest{});  // nothing to test
            continue;
        }
        EntryTest t{"ok", refusal(*entry), std::nullopt};
        if (!t.problem.empty()) t.result = entry->status == EntryStatus::bad_name ? "refused" : "damaged";
        if (t.problem.empty()) {
            seek_to_entry_data(*entry);
            const ExtractOutcome extracted = extract_entry(archive_walk.handle, nullptr, entry->record.packed_size,
                                                           entry->record.original_size, nullptr);
            const ExtractResult result = extracted.result;
            if (result == ExtractResult::no_memory) {
                error_line("out of memory");
                return exit_no_memory;
            }
            if (result == ExtractResult::damaged) {
                t.problem = packed_data_too_short;
            } else {
                t.crc16 = extracted.crc;
                if (extracted.crc != entry->record.crc16)
                    t.problem =
                        "damaged (CRC " + hex16(extracted.crc) + ", expected " + hex16(entry->record.crc16) + ")";
            }
            if (!t.problem.empty()) t.result = "damaged";
        }
        const std::string name = listed_name(*entry);
        if (!t.problem.empty()) ++bad;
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
    error_line(reading.shown + ": " + std::to_string(bad) + " of " + std::to_string(file_count(reading.chosen)) +
               " files failed the test");
    return finish(reading, exit_entry_failed);
}

namespace {

// Copies the file at path to standard output; false when a read or a
// write fails.
bool copy_to_stdout(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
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
    ScratchDirectory() {
        std::error_code ec;
        std::string name = (fs::temp_directory_path(ec) / "dosfx-out-XXXXXX").string();
        if (ec) name = "/tmp/dosfx-out-XXXXXX";
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back(0);
        if (::mkdtemp(buffer.data()) != nullptr) path = buffer.data();
    }
    ~ScratchDirectory() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

}  // namespace

int extract_command(const std::string& file, const std::string& directory, ExistingFiles policy,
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
    const bool existed = fs::exists(fs::symlink_status(into, ec)) || fs::exists(into, ec);
    if (!existed) fs::create_directories(into, ec);
    if (!existed && ec) {
        error_line(shown(into) + ": cannot be created (" + ec.message() + ")");
        return exit_write_failed;
    }
    if (!fs::is_directory(into, ec)) {
        error_line(shown(into) + ": not a directory" + (ec ? " (" + ec.message() + ")" : ""));
        return exit_entry_failed;
    }
    // The extraction directory is drive C:, and every target is its
    // entry's path below the root, each level of it a plain name that the
    // walk checked: no entry can reach beyond it, and a symbolic link on
    // the way that leads outside is in the way like one at the name.
    if (!host::map_drive('C', fs::absolute(into).string()) || !host::select_drive('C')) {
        error_line(shown(into) + ": cannot be used");
        return exit_entry_failed;
    }
    auto target_of = [](const EntryInfo& entry) { return "C:\\" + entry.path; };
    auto shown_target = [&](const EntryInfo& entry) {
        if (options.to_stdout) return listed_name(entry);
        std::string relative = entry.path;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return shown((fs::path(directory) / relative).string());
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
        const host::HostObject object = host::host_object_at(target_of(*entry).c_str());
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

    // Each file is written under a temporary name beside its own and
    // renamed into place once it is whole and intact: what sits at the
    // name (a hard link to a file elsewhere, the installer being read) is
    // replaced as a name, never written through, and an entry that fails
    // leaves no trace and whatever was there before.  To standard output
    // goes the staged file's copy, once it is whole and intact.
    host::set_staged_creation(true);
    remove_on_signal(host::staged_file_path());
    struct Unstage {
        ~Unstage() {
            host::set_staged_creation(false);
            forget_on_signal(host::staged_file_path());
        }
    } unstage;

    uint64_t total = 0;
    for (const EntryInfo* entry : reading.chosen)
        if (!entry->is_folder()) total += entry->record.original_size;
    ExtractProgress progress(!quiet && ::isatty(STDERR_FILENO), total);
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
            const bool copied = copy_to_stdout(host::staged_file_path());
            host::discard_staged_file();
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
