#include "hostlib/reading/installer_file.h"

#include <cstdio>
#include <filesystem>

#include "hostlib/error_line.h"
#include "hostlib/shown_name.h"
#include "installer/folder_walk.h"
#include "platform/host/host_io.h"
#include "platform/host/host_platform.h"

namespace dosfx {

namespace fs = std::filesystem;

std::string EntryInfo::name() const {
    std::string n;
    for (char c : record.name) {
        if (c == 0) break;
        n += c;
    }
    return n;
}

std::string describe(EntryStatus status) {
    switch (status) {
        case EntryStatus::ok:
            return "ok";
        case EntryStatus::record_cut_short:
            return "its record is cut short";
        case EntryStatus::data_cut_short:
            return "its packed data is cut short";
        case EntryStatus::bad_name:
            return "its name is not a plain DOS 8.3 file name";
        case EntryStatus::folder:
            return "a folder";
    }
    return "unknown";
}

std::string format_dos_date(uint16_t date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1980u + (date >> 9), (date >> 5) & 15u, date & 31u);
    return text;
}

std::string format_dos_time(uint16_t time) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
    return text;
}

namespace {

// The installer's own file reaches the core as a DOS path, as DOS hands a
// program its own path.  The file's directory is mapped as the last drive
// letter, which the tool's own drive (C:, the extraction directory) never is.
constexpr char own_drive = 'Z';

uint32_t read_length_field() {
    uint8_t field[4] = {0, 0, 0, 0};
    read_bytes(archive_walk.handle, field, 4);
    return static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
           static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
}

// An entry that the walk read whole: its path below the destination, the
// length field of its packed data, and on to the next record.
void take_entry(InstallerFile& installer, EntryInfo& entry) {
    if (entry.status == EntryStatus::bad_name) {
        entry.path = entry.name();
    } else {
        char path[longest_entry_path + 14];
        entry_path(entry.record, path, sizeof path);
        entry.path = path;
    }
    if (entry.is_folder())
        ++installer.folders;
    else
        entry.length_field = read_length_field();
    advance_to_next_entry(entry.record, entry.data_offset);
    installer.entries.push_back(entry);
}

std::string with_count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The report of a walk that the count did not confirm: where the records
// stop and why, and what was found.  position: the end of the last
// complete entry.
std::string describe_stop(const InstallerFile& installer, uint32_t position) {
    const std::size_t found = installer.entries.size();
    const std::string complete = with_count(found, "complete entry", "complete entries") + " found";
    const uint32_t left = installer.file_size - position;
    if (installer.stop.status == EntryStatus::ok && left == archive_trailer_size)
        return "damaged: the count in its last two bytes is " + std::to_string(installer.stored_count) +
               ", but the archive holds " + with_count(found, "entry", "entries");
    if (installer.stop.status == EntryStatus::ok)
        return "truncated: the file ends " +
               (left == 0 ? std::string("where entry ") : with_count(left, "byte", "bytes") + " after entry ") +
               std::to_string(found) + (left == 0 ? " ends" : "") + ", with no count of entries behind it; " + complete;
    std::string what = installer.stop.status == EntryStatus::record_cut_short
                           ? "its record is cut short or unreadable"
                           : "its packed data is cut short or its record unreadable";
    return "truncated or damaged at byte " + std::to_string(installer.stop.offset) + ": entry " +
           std::to_string(installer.stop.entry) + ": " + what + "; " + complete;
}

}  // namespace

std::optional<InstallerFile> open_installer(const std::string& path, std::string& error) {
    // Judged by what opens: a FIFO or a device is refused without waiting
    // for it, and the installer's own reads then find the same file.
    auto opened = std::make_shared<OpenInput>(path);
    if (opened->fd() < 0) {
        error = shown(path) + ": " + opened->error();
        return std::nullopt;
    }
    std::error_code ec;
    fs::path file = fs::absolute(host::fs_path(path), ec);
    if (ec) {
        error = shown(path) + ": cannot be read (" + ec.message() + ")";
        return std::nullopt;
    }
    if (!host::map_drive(own_drive, host::utf8_path(file.parent_path()))) {
        error = shown(path) + ": cannot open its directory";
        return std::nullopt;
    }
    std::string own_path = std::string(1, own_drive) + ":\\" + host::utf8_path(file.filename());

    switch (locate_archive(own_path.c_str())) {
        case LocateResult::found:
            break;
        case LocateResult::no_memory:
            error = shown(path) + ": out of memory";
            return std::nullopt;
        case LocateResult::no_archive:
            if (archive_walk.handle == no_handle)
                error = shown(path) + ": cannot be read";
            else
                error = shown(path) + ": not an installer (no archive signature in its first 40,000 bytes)";
            return std::nullopt;
    }

    InstallerFile installer;
    installer.path = path;
    installer.opened = std::move(opened);
    installer.signature_offset = seek_file(archive_walk.handle, 0, SeekOrigin::current) - archive_header_size;
    // What the walk leaves out behind the trailer is padding.
    installer.file_size = static_cast<uint32_t>(installer.opened->size());
    installer.padding = static_cast<uint16_t>(installer.file_size - archive_walk.file_length);
    installer.stored_count = archive_walk.entry_count;
    installer.entries_to_walk = archive_walk.entry_count;
    if (installer.padding != 0) {
        seek_file(archive_walk.handle, static_cast<int32_t>(installer.file_size - 1), SeekOrigin::start);
        read_bytes(archive_walk.handle, &installer.padding_byte, 1);
        rewind_walk();
    }

    // The walk that the installer makes: as many entries as the count says.
    // A building tool makes the last entry end where the trailer begins.
    bool confirmed = true;
    for (int i = 0; i < installer.entries_to_walk && confirmed; ++i) {
        EntryInfo entry;
        entry.number = i + 1;
        entry.status = read_entry_record(&entry.record, &entry.data_offset);
        if (entry.status == EntryStatus::record_cut_short || entry.status == EntryStatus::data_cut_short) {
            confirmed = false;
            break;
        }
        take_entry(installer, entry);
    }
    uint32_t end = seek_file(archive_walk.handle, 0, SeekOrigin::current);
    if (confirmed && end != seek_failed && end + archive_trailer_size == archive_walk.file_length) return installer;

    // Anything else means the file was cut, joined or damaged, and the
    // count read from its last two bytes cannot be trusted: the archive
    // is walked again as far as its data goes, without a trailer, to its
    // last complete entry.
    installer.entries.clear();
    installer.folders = 0;
    const uint32_t trailer_length = archive_walk.file_length;
    archive_walk.file_length = installer.file_size + archive_trailer_size;
    rewind_walk();
    uint32_t position = archive_walk.first_record;
    for (int i = 0; i < 0xFFFF; ++i) {
        EntryInfo entry;
        entry.number = i + 1;
        entry.status = read_entry_record(&entry.record, &entry.data_offset);
        if (entry.status == EntryStatus::record_cut_short || entry.status == EntryStatus::data_cut_short) {
            installer.stop = WalkStop{entry.number, position, entry.status};
            if (entry.status == EntryStatus::record_cut_short && position + sizeof(ArchiveEntry) > installer.file_size)
                installer.stop.status = EntryStatus::ok;  // nothing but a tail too short for a record
            else if (entry.status == EntryStatus::data_cut_short)
                installer.stop.offset = position;
            break;
        }
        position = entry.data_offset + entry.record.packed_size;
        take_entry(installer, entry);
    }
    archive_walk.file_length = trailer_length;
    installer.structure_error = describe_stop(installer, position);
    return installer;
}

void seek_to_entry_data(const EntryInfo& entry) {
    seek_file(archive_walk.handle, static_cast<int32_t>(entry.data_offset), SeekOrigin::start);
}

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

bool changed_meanwhile(const InstallerFile& installer) {
    if (!installer.changed()) return false;
    error_line(shown(installer.path) + ": " + changed_while_read);
    return true;
}

std::string refusal(const EntryInfo& entry) {
    if (entry.status == EntryStatus::bad_name) return describe(entry.status) + "; refused";
    if (entry.length_field != entry.record.original_size)
        return "its packed data is for " + std::to_string(entry.length_field) + " bytes but its record says " +
               std::to_string(entry.record.original_size) + "; damaged";
    return {};
}

std::string shown_name(const EntryInfo& entry) {
    return entry.status == EntryStatus::bad_name ? quoted_name(entry.name()) : shown(entry.name());
}

std::string listed_name(const EntryInfo& entry) {
    return entry.status == EntryStatus::bad_name ? shown_name(entry) : shown(entry.path);
}

std::string count_text(const InstallerFile& installer) {
    const std::size_t files = installer.entries.size() - installer.folders;
    std::string text = std::to_string(files) + (files == 1 ? " file" : " files");
    if (installer.folders != 0)
        text += " in " + std::to_string(installer.folders) + (installer.folders == 1 ? " folder" : " folders");
    return text;
}

}  // namespace dosfx
