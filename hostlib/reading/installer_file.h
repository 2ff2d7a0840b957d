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

#include "hostlib/input_file.h"
#include "installer/archive.h"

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

// Where and why a walk that the count does not confirm stopped.
struct WalkStop {
    int entry = 0;                         // the entry whose record or data it stopped in (1-based); 0 for none
    uint32_t offset = 0;                   // the byte at which that record begins, or the end of the records
    EntryStatus status = EntryStatus::ok;  // why: a record or data cut short (ok: the records end there)
};

struct InstallerFile {
    std::string path;
    uint32_t file_size = 0;         // the whole file, padding included
    uint32_t signature_offset = 0;  // where the archive header begins
    uint16_t stored_count = 0;      // the trailer as stored (behind the padding, if any)
    int entries_to_walk = 0;        // what the installer processes: the stored count
    uint16_t padding = 0;           // bytes of 0x1A or 0x00 behind the trailer, left out
    uint8_t padding_byte = 0;       // the last of them
    std::vector<EntryInfo> entries;
    // Set when the entries are not what the trailer promises: a record or
    // packed data that the file cuts short, an unreadable record, or bytes
    // left between the last entry and the trailer.  The entries are then
    // those of a walk that goes as far as the data goes, without the
    // count: every complete entry, in order.  Empty when the walk is sound.
    std::string structure_error;
    WalkStop stop;
    // Folder records among the entries.
    std::size_t folders = 0;
    // The file as it was opened, to tell whether it changed while it was read.
    std::shared_ptr<OpenInput> opened;

    bool changed() const { return !opened || !opened->unchanged(); }
};

// Opens path, finds its archive and walks every entry record.  On failure
// to find an archive at all, returns nothing and sets error to a message.
// An archive that its count does not describe is walked as far as it
// goes, with structure_error saying where and why it stopped.
std::optional<InstallerFile> open_installer(const std::string& path, std::string& error);

// Moves the archive handle to the entry's packed data.
void seek_to_entry_data(const EntryInfo& entry);

std::string describe(EntryStatus status);

// open_installer for a command: a broken walk or no archive at all is
// reported as its error line, and gives nothing.
std::optional<InstallerFile> open_or_report(const std::string& path);

// Whether the installer changed while it was read (its size or its
// modification time), which makes whatever was read of it unsure; said in
// one line.
bool changed_meanwhile(const InstallerFile& installer);

// Why an entry cannot be decoded at all (a refused name, a length field
// that differs from its record), or an empty text when it can.
std::string refusal(const EntryInfo& entry);

// An entry whose stream needs more bytes than its packed data holds; the
// extraction stopped at the chunk that noticed it.
inline constexpr char packed_data_too_short[] = "damaged (its packed data ends before its bytes do)";

// How an entry's name is printed (hostlib/shown_name.h): a refused name
// always in quotes.
std::string shown_name(const EntryInfo& entry);

// How a listing names an entry: with its folders, a refused one quoted.
std::string listed_name(const EntryInfo& entry);

// "3 files", "3 files in 2 folders".
std::string count_text(const InstallerFile& installer);
std::string format_dos_date(uint16_t date);
std::string format_dos_time(uint16_t time);

}  // namespace dosfx
