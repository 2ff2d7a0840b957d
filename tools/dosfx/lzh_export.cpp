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
// installer that test would fail gives no archive.  The archive is
// written to a temporary file beside the output and renamed into place.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "installer/archive.h"
#include "support/archive_bytes.h"
#include "tools/dosfx/error_line.h"
#include "tools/dosfx/exit_status.h"
#include "tools/dosfx/installer_file.h"
#include "tools/dosfx/lzh_archive.h"
#include "tools/dosfx/text_format.h"
#include "unpack/extract.h"

namespace dosfx {

namespace fs = std::filesystem;

namespace {

using support::put16;
using support::put32;

// folders: the folders the entry lies in (a folder: itself included),
// separated by backslashes; empty for an entry of the destination.
void append_member(std::vector<uint8_t>& out, const ArchiveEntry& record, const std::string& name,
                   const std::string& folders, bool is_folder, const std::vector<uint8_t>& stream) {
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
    header.insert(header.end(), method, method + 5);
    const std::size_t data_size = is_folder || record.original_size == 0 ? 0 : stream.size();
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
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), directory.begin(), directory.end());
    if (data_size != 0) out.insert(out.end(), stream.begin(), stream.end());
}

char temporary_path[4096];

void remove_temporary_and_reraise(int signal_number) {
    if (temporary_path[0] != 0) ::unlink(temporary_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Writes bytes to output through a temporary file beside it.  Without
// replace an existing output is never touched; with it only a plain file
// is replaced.
int write_atomically(const std::string& output, const std::vector<uint8_t>& bytes, bool replace) {
    struct stat existing {};
    if (::lstat(output.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            error_line(output + ": exists and is not a plain file; not replaced");
            return exit_entry_failed;
        }
        if (!replace) {
            error_line(output + ": already exists; --force replaces it");
            return exit_entry_failed;
        }
    }
    const fs::path out_path = fs::absolute(output);
    std::string temporary = (out_path.parent_path() / ("." + out_path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error_line(output + ": cannot be written (" + std::strerror(errno) + ")");
        return exit_write_failed;
    }
    std::snprintf(temporary_path, sizeof temporary_path, "%s", temporary.c_str());
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, remove_temporary_and_reraise);
    const auto done = [&](int status) {
        for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
        if (status != exit_ok) ::unlink(temporary.c_str());
        temporary_path[0] = 0;
        return status;
    };
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const int saved = errno;
    const bool synced = written == bytes.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced) {
        error_line(output + ": cannot be written (" + std::strerror(synced ? errno : saved) + ")");
        return done(exit_write_failed);
    }
    int renamed = replace ? std::rename(temporary.c_str(), out_path.c_str())
                          : ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, out_path.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        // No exclusive rename here: a hard link refuses an existing name too.
        renamed = ::link(temporary.c_str(), out_path.c_str());
        if (renamed == 0) ::unlink(temporary.c_str());
    }
    if (renamed != 0) {
        error_line(output + (errno == EEXIST ? std::string(": already exists; --force replaces it")
                                             : ": cannot be written (" + std::string(std::strerror(errno)) + ")"));
        return done(errno == EEXIST ? exit_entry_failed : exit_write_failed);
    }
    return done(exit_ok);
}

}  // namespace

CLI::App* add_export_subcommand(CLI::App& app, ExportRequest& request) {
    CLI::App* command = app.add_subcommand("export", "Write the files of an installer as an LHA archive (.lzh)");
    command->add_option("INSTALLER", request.installer, "installer file")->required();
    command->add_option("-o,--output", request.output, "the archive to write")->required()->type_name("ARCHIVE.LZH");
    command->add_flag("--force", request.force, "replace the archive if it exists (a plain file only)");
    command->footer(
        "Each file's -lh5- stream is copied as it stands, with its name, size, CRC-16 and DOS date and time, "
        "under level-1 headers. Every entry is checked first, as 'dosfx test' checks it.\n"
        "Exit status: 0 written; 1 an entry damaged or refused, or the archive exists without --force (nothing "
        "is written); 2 INSTALLER cannot be read, is not an installer or is truncated; 5 the archive cannot be "
        "written; 64 a usage error.");
    return command;
}

int export_command(const ExportRequest& request) {
    std::string error;
    std::optional<InstallerFile> installer = open_installer(request.installer, error);
    if (!installer) {
        error_line(error);
        return exit_bad_file;
    }
    if (!installer->structure_error.empty()) {
        error_line(request.installer + ": " + installer->structure_error);
        return exit_bad_file;
    }

    std::ifstream in(request.installer, std::ios::binary);
    std::vector<uint8_t> archive;
    int bad = 0;
    for (const EntryInfo& entry : installer->entries) {
        const ArchiveEntry& r = entry.record;
        if (entry.is_folder()) {
            append_member(archive, r, std::string(), entry.path, true, {});
            continue;
        }
        std::string why;
        if (entry.status == EntryStatus::bad_name) {
            why = describe(entry.status) + "; refused";
        } else if (entry.length_field != r.original_size) {
            why = "its packed data is for " + std::to_string(entry.length_field) + " bytes but its record says " +
                  std::to_string(r.original_size) + "; damaged";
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
            error_line(request.installer + ": entry " + std::to_string(entry.number) + " " + entry.path + ": " + why);
            ++bad;
            continue;
        }
        std::vector<uint8_t> stream(r.packed_size - 4);
        in.seekg(static_cast<std::streamoff>(entry.data_offset) + 4);
        in.read(reinterpret_cast<char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
        if (!in) {
            error_line(request.installer + ": cannot be read");
            return exit_bad_file;
        }
        const std::size_t slash = entry.path.rfind('\\');
        append_member(archive, r, entry.path.substr(slash == std::string::npos ? 0 : slash + 1),
                      slash == std::string::npos ? std::string() : entry.path.substr(0, slash), false, stream);
    }
    if (bad != 0) {
        error_line(request.installer + ": " + std::to_string(bad) + " of " + std::to_string(installer->entries.size()) +
                   " files failed the test; nothing exported");
        return exit_entry_failed;
    }
    archive.push_back(0);
    return write_atomically(request.output, archive, request.force);
}

}  // namespace dosfx
