// dosfx export: an installer's files as an LHA archive.
//
// Each member has a level-1 header, the form that every LHA reader of note
// takes (and LHA 2.x wrote by default), with no extended headers:
//
//    0  1  header size: the bytes from offset 2 to the header's end (25 + n)
//    1  1  checksum: the sum of those bytes, modulo 256
//    2  5  method: "-lh5-" ("-lh0-", stored, for an empty file)
//    7  4  packed size (no extended headers to count)
//   11  4  original size
//   15  4  DOS time, then DOS date, as in the installer's record
//   19  1  attribute 0x20, 20 1 header level 1
//   21  1  name length n, then the name
//   ..  2  CRC-16 of the file's bytes, 1 OS id 'M' (MS-DOS),
//          2 size of the first extended header: 0, none
//
// then the entry's -lh5- stream exactly as the installer holds it (the
// bytes behind its 4-byte length).  A single 0 byte ends the archive.
//
// An entry in a folder carries its folders as LHA archivers keep them: the
// size of its first extended header in the last two bytes above, then that
// header, the directory name (type 0x02): each folder's name followed by
// 0xFF, then a 2-byte 0, no further header.  The packed size then counts
// the extended header too.  A folder is a member of its own, of the method
// "-lhd-", with no name and no data, its path (itself
// included) in the directory name.
//
// Every entry is decoded and checked first, as dosfx test does; an
// installer that test would fail gives no archive.  The archive is then
// written a piece at a time, never held, to a temporary file beside the
// output and renamed into place.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "hostlib/archive_bytes.h"
#include "hostlib/error_line.h"
#include "hostlib/exit_status.h"
#include "hostlib/interchange/lzh_archive.h"
#include "hostlib/output/output_file.h"
#include "hostlib/reading/installer_file.h"
#include "hostlib/shown_name.h"
#include "hostlib/text_format.h"
#include "installer/archive.h"
#include "platform/host/host_io.h"
#include "unpack/extract.h"

namespace dosfx {

namespace {

// The member's header, in front of its stream.  folders: the folders the
// entry lies in (a folder: itself included), separated by backslashes;
// empty for an entry of the destination.  They go into a directory
// extended header (type 02h, the names separated by FFh), which the
// header's packed size counts as LHA's level-1 headers do.
std::vector<uint8_t> member_header(const ArchiveEntry& record, const std::string& name, const std::string& folders,
                                   bool is_folder, uint32_t stream_size) {
    std::vector<uint8_t> directory;  // the extended header, when there is one
    if (!folders.empty()) {
        directory.push_back(0x02);
        for (char c : folders) directory.push_back(c == '\\' ? 0xFF : static_cast<uint8_t>(c));
        directory.push_back(0xFF);
        put16(directory, 0);
    }
    std::vector<uint8_t> header;
    header.push_back(0);  // size and checksum, below
    header.push_back(0);
    const char* method = is_folder ? "-lhd-" : record.original_size == 0 ? "-lh0-" : "-lh5-";
    for (int i = 0; i < 5; ++i) header.push_back(static_cast<uint8_t>(method[i]));
    const std::size_t data_size = is_folder || record.original_size == 0 ? 0 : stream_size;
    put32(header, static_cast<uint32_t>(data_size + directory.size()));
    put32(header, record.original_size);
    put16(header, record.file_time);
    put16(header, record.file_date);
    header.push_back(0x20);  // a folder too: readers take a level-1 header only with 0x20 there
    header.push_back(1);
    const std::string stored_name = is_folder ? std::string() : name;
    header.push_back(static_cast<uint8_t>(stored_name.size()));
    header.insert(header.end(), stored_name.begin(), stored_name.end());
    put16(header, record.crc16);
    header.push_back('M');
    put16(header, static_cast<uint16_t>(directory.size()));
    header[0] = static_cast<uint8_t>(header.size() - 2);
    unsigned sum = 0;
    for (std::size_t i = 2; i < header.size(); ++i) sum += header[i];
    header[1] = static_cast<uint8_t>(sum);
    header.insert(header.end(), directory.begin(), directory.end());
    return header;
}

struct WriteFailure {
    int error;
};

void write_all(int fd, const uint8_t* bytes, std::size_t size) {
    if (const int error = write_fully(fd, bytes, size); error != 0) throw WriteFailure{error};
}

// The members one behind the other, each stream copied from the installer
// a piece at a time, and the 0 byte that ends the archive.  False when
// the installer cannot be read; a failed write throws.
bool write_members(int out, const InstallerFile& installer) {
    std::vector<uint8_t> piece(std::size_t(1) << 16);
    for (const EntryInfo& entry : installer.entries) {
        const ArchiveEntry& r = entry.record;
        const uint32_t stream_size = r.packed_size - 4;
        std::vector<uint8_t> header;
        if (entry.is_folder()) {
            header = member_header(r, std::string(), entry.path, true, 0);
        } else {
            const std::size_t slash = entry.path.rfind('\\');
            header = member_header(r, entry.path.substr(slash == std::string::npos ? 0 : slash + 1),
                                   slash == std::string::npos ? std::string() : entry.path.substr(0, slash), false,
                                   stream_size);
        }
        write_all(out, header.data(), header.size());
        if (entry.is_folder() || r.original_size == 0) continue;
        for (uint32_t done = 0; done < stream_size;) {
            const std::size_t n = std::min<std::size_t>(piece.size(), stream_size - done);
            if (!read_fully_at(installer.opened->fd(), piece.data(), n, uint64_t{entry.data_offset} + 4 + done))
                return false;
            write_all(out, piece.data(), n);
            done += static_cast<uint32_t>(n);
        }
    }
    const uint8_t end = 0;
    write_all(out, &end, 1);
    return true;
}

// The archive into output through the temporary writer of every output
// of dosfx, which removes it on any failure or signal.  Without replace an
// existing output is never touched; with it only a plain file is replaced.
int write_archive_file(const ExportRequest& request, const InstallerFile& installer) {
    const std::string& output = request.output;
    if (const std::string refusal = host::name_refusal(output); !refusal.empty()) {
        error_line(shown(output) + ": " + refusal);
        return exit_entry_failed;
    }
    const host::FileKind existing = host::file_kind(output, false);
    if (existing != host::FileKind::absent) {
        if (existing != host::FileKind::regular_file) {
            error_line(shown(output) + ": exists and is not a plain file; not replaced");
            return exit_entry_failed;
        }
        if (!request.force) {
            error_line(shown(output) + ": already exists; --force replaces it");
            return exit_entry_failed;
        }
    }
    TemporaryOutput temporary(output);
    if (temporary.fd() < 0) {
        error_line(shown(output) + ": " + temporary.error());
        return exit_write_failed;
    }
    try {
        if (!write_members(temporary.fd(), installer) || installer.changed()) {
            // What was checked is not what was copied.
            error_line(shown(request.installer) + ": " + changed_while_read);
            return exit_bad_file;
        }
        if (!host::sync_file(temporary.fd())) throw WriteFailure{errno};
    } catch (const WriteFailure& failure) {
        error_line(shown(output) + ": cannot be written (" + std::strerror(failure.error) + ")");
        return exit_write_failed;
    }
    std::string why;
    if (!temporary.place(request.force, why)) {
        const bool appeared = why == "already exists";
        error_line(shown(output) + ": " + why + (appeared ? "; --force replaces it" : ""));
        return appeared ? exit_entry_failed : exit_write_failed;
    }
    return exit_ok;
}

}  // namespace

int export_installer(const ExportRequest& request) {
    std::string error;
    std::optional<InstallerFile> installer = open_installer(request.installer, error);
    if (!installer) {
        error_line(error);
        return exit_bad_file;
    }
    if (!installer->structure_error.empty()) {
        error_line(shown(request.installer) + ": " + installer->structure_error);
        return exit_bad_file;
    }

    int bad = 0;
    for (const EntryInfo& entry : installer->entries) {
        const ArchiveEntry& r = entry.record;
        if (entry.is_folder()) continue;
        std::string why;
        if (entry.status == EntryStatus::bad_name) {
            why = describe(entry.status) + "; refused";
        } else if (entry.length_field != r.original_size) {
            why = "its packed data is for " + std::to_string(entry.length_field) + " bytes but its record says " +
                  std::to_string(r.original_size) + "; damaged";
        } else if (const std::string& name = entry.path; std::any_of(
                       name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            // Code page 437 letters: LHA readers take a name's bytes in
            // the code page they assume (bsdtar's is CP932, which refuses
            // most of them), so no one form reads alike everywhere.
            why = "its name holds letters beyond ASCII, which LHA readers take differently; rename the file";
        } else {
            seek_to_entry_data(entry);
            const ExtractOutcome extracted =
                extract_entry(archive_walk.handle, nullptr, r.packed_size, r.original_size, nullptr);
            const ExtractResult result = extracted.result;
            if (result == ExtractResult::no_memory) {
                error_line("out of memory");
                return exit_no_memory;
            }
            if (result == ExtractResult::damaged)
                why = "damaged (its packed data ends before its bytes do)";
            else if (extracted.crc != r.crc16)
                why = "damaged (CRC " + hex16(extracted.crc) + ", expected " + hex16(r.crc16) + ")";
        }
        if (!why.empty()) {
            error_line(shown(request.installer) + ": entry " + std::to_string(entry.number) + " " + shown(entry.path) +
                       ": " + why);
            ++bad;
        }
    }
    if (bad != 0) {
        error_line(shown(request.installer) + ": " + std::to_string(bad) + " of " +
                   std::to_string(installer->entries.size() - installer->folders) +
                   " files failed the test; nothing exported");
        return exit_entry_failed;
    }
    return write_archive_file(request, *installer);
}

}  // namespace dosfx
