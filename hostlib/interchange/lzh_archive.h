// LHA archives (.lzh) in and out of installers.
//
// The installer's entries are -lh5- streams already, the method LHA
// archivers use by default, so an entry moves between the two forms
// without being packed again: only the headers around the streams differ.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/building/archive_writer.h"

namespace dosfx {

// dosfx export INSTALLER -o ARCHIVE.LZH [--force]
struct ExportRequest {
    std::string installer;
    std::string output;
    bool force = false;
};
// Writes the installer's entries as an LHA archive; returns an exit status.
int export_installer(const ExportRequest& request);

// One member of an archive taken in by dosfx build --import.
struct ImportedMember {
    std::string name;                 // as stored, without its folders
    std::vector<std::string> folder;  // the folders it lies in, outermost first
    bool is_folder = false;           // a directory member: no bytes
    std::string method;               // "-lh5-", "-lh0-", ...
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
    uint16_t crc = 0;  // CRC-16 of the bytes, checked against the header's
    uint64_t size = 0;
    // Opens the member for the build, once it is due to be written: an
    // -lh5- member's stream as stored (stored), which the installer reads
    // as it stands; any other member's bytes, decoded by liblhasa as they
    // are read.  The members of an archive are opened in their order.
    std::function<std::unique_ptr<EntrySource>()> open;
    bool stored = false;
};

// Reads every member of the archive at path, decoding each with liblhasa
// and checking its CRC-16; no member is held in memory, only what it takes
// to read it again.  On a problem (the file cannot be read or is no LHA
// archive, it is truncated, a member is damaged, lies in a directory or
// uses a method that cannot be read) returns false with one line in error
// and the exit status in status.
bool read_lzh_archive(const std::string& path, std::vector<ImportedMember>& members, std::string& error, int& status);

}  // namespace dosfx
