// Reading an installer file on the host: any program image followed by
// the appended archive.  The walk is the installer's own (the core's
// locate_archive and read_entry_record, through the host backend), with
// every problem it can see turned into a message for the user.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/archive.h"
#include "tools/dosfx/input_file.h"

namespace dosfx {

struct EntryInfo {
    int number = 0;  // 1-based position in the archive
    ArchiveEntry record{};
    uint32_t data_offset = 0;
    uint32_t length_field = 0;  // the packed data's own count of bytes
    EntryStatus status = EntryStatus::ok;
    // Below the destination, with its folders ("SOUND\MIDI\INTRO.MID", a
    // folder's own "SOUND\MIDI"), as the walk found it; the record's name
    // as it stands for a record that the walk refused.
    std::string path;

    // The record's own name, up to its NUL.
    std::string name() const;
    bool is_folder() const { return status == EntryStatus::folder; }
};

struct InstallerFile {
    std::string path;
    uint16_t stored_count = 0;  // the trailer as stored
    int entries_to_walk = 0;    // what the installer processes: the stored count
    std::vector<EntryInfo> entries;
    // Set when the entries are not what the trailer promises: a record or
    // packed data that the file cuts short, or bytes left between the last
    // entry and the trailer.  Empty when the walk is sound.
    std::string structure_error;
    // Folder records among the entries.
    std::size_t folders = 0;
    // The file as it was opened, to tell whether it changed while it was read.
    std::shared_ptr<OpenInput> opened;

    bool changed() const { return !opened || !opened->unchanged(); }
};

// Opens path, finds its archive and walks every entry record.  On failure
// to find an archive at all, returns nothing and sets error to a message.
std::optional<InstallerFile> open_installer(const std::string& path, std::string& error);

// Moves the archive handle to the entry's packed data.
void seek_to_entry_data(const EntryInfo& entry);

std::string describe(EntryStatus status);
std::string format_dos_date(uint16_t date);
std::string format_dos_time(uint16_t time);

}  // namespace dosfx
