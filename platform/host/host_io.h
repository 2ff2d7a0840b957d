// The host services that the host tool uses beyond the DOS interface:
// its command line, its standard streams, files read and written by
// position, file times and kinds.  platform/host/common/host_io_posix.cpp serves
// POSIX hosts, platform/windows/host_io_windows.cpp serves Windows; the
// tool's code is the same on both.
//
// Paths and texts are UTF-8 on every host, and a path names what it says:
// on Windows a name such as CON or NUL.TXT is a file's name like any
// other, not a device.  A descriptor is the C
// runtime's (open, read, write, close work on it on both hosts); files are
// always opened in binary mode, so bytes go in and out unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The program's arguments in UTF-8 (argv[0] included), whatever the
// system's narrow code page is.
std::vector<std::string> program_arguments(int argc, char** argv);

// Sets up stdin, stdout and stderr for the tool: bytes pass unchanged (no
// text-mode translation of line ends), and a console shows UTF-8.
void prepare_standard_streams();

// A path of std::filesystem from a UTF-8 one, and back.  For its names:
// the file-system queries of std::filesystem take a device name on Windows
// for the device, so the kinds and sizes of files come from the functions
// here.
std::filesystem::path fs_path(const std::string& utf8);
std::string utf8_path(const std::filesystem::path& path);

// Opens a file for reading; -1 with errno set when it cannot be.  The
// caller checks what kind of file it is (file_kind) before it opens it.
int open_for_reading(const std::string& path);

// The whole of a file, read through open_for_reading; false with errno set
// when it cannot be read.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes);

// The size of the regular file at path (links followed).
std::optional<uint64_t> file_size(const std::string& path);

// Reads or writes size bytes at offset, the file position unchanged;
// the bytes done, or -1 with errno set.
long long read_at(int fd, void* buffer, std::size_t size, uint64_t offset);
long long write_at(int fd, const void* buffer, std::size_t size, uint64_t offset);

// Writes the file's data through to the disk; false with errno set.
bool sync_file(int fd);

// What sits at a path.  With follow_links, what a link leads to.  absent
// sets errno: ENOENT when nothing is there, another value when the path
// cannot be examined.
enum class FileKind : uint8_t { absent, regular_file, directory, fifo, device, socket, link, other };
FileKind file_kind(const std::string& path, bool follow_links);
// The same for an open descriptor, and its size for a regular file.
FileKind descriptor_kind(int fd, uint64_t* size = nullptr);

// What an open file is and how it stands, to tell later whether it has
// changed: its kind, size and modification time (as finely as the host
// keeps it), and which file it is.
struct FileState {
    FileKind kind = FileKind::absent;
    uint64_t size = 0;
    int64_t modified_ns = 0;
    uint64_t device = 0;
    uint64_t file = 0;
};
// False with errno set when the descriptor cannot be examined.
bool descriptor_state(int fd, FileState& state);
bool same_state(const FileState& a, const FileState& b);
// The same for what path leads to; false with errno set when nothing does.
bool path_state(const std::string& path, FileState& state);
// A moment in seconds from a modification time of FileState.
inline std::time_t seconds_of(int64_t modified_ns) {
    return static_cast<std::time_t>(modified_ns >= 0 ? modified_ns / 1000000000
                                                     : -((999999999 - modified_ns) / 1000000000));
}

// Opens a file for reading without waiting: a FIFO opens at once instead
// of waiting for a writer, a terminal does not become the controlling one.
// reading_normally switches the waiting back on for the reads of a regular
// file.  -1 with errno set when it cannot be opened.
int open_without_waiting(const std::string& path);
void reading_normally(int fd);

// The last modification of the file at path (links followed).
std::optional<std::time_t> modification_time(const std::string& path);
// A moment in local time.
std::tm local_time(std::time_t moment);

// Calls found with the name and state of every regular file in directory
// (links not followed), and whether it belongs to this user.
void each_regular_file(const std::string& directory,
                       const std::function<void(const std::string& name, const FileState& state, bool own)>& found);
// Removes the file name of directory if it is still the one of state and
// no process holds it (a partial file's writer keeps it held, as
// temporary_file.h says); whether it did.
bool remove_if_unheld(const std::string& directory, const std::string& name, const FileState& state);

// Removes the file at path if it is a partial file written in place that
// its writer left: a regular file of one name with the mode given (on
// POSIX hosts; Windows has no such mode), this user's, idle for two
// seconds and held by no process.  Whether it did.
bool remove_if_abandoned_in_place(const std::string& path, unsigned mode);

// Whether the descriptor is a terminal (the console on Windows).
bool is_terminal(int fd);

// Why the host would not have a file made under path's last name, or ""
// when it would: on Windows a name kept for a device ("NUL.EXE", "con").
std::string name_refusal(const std::string& path);

// path as shown in a message, with name added: joined by the separator
// that the user's path uses ('/' on POSIX hosts; on Windows '\' where the
// path has only backslashes).
std::string display_join(const std::string& path, const std::string& name);

// A new, empty directory under the system's temporary directory whose
// name begins with prefix; empty when none can be made.
std::string make_temporary_directory(const std::string& prefix);

}  // namespace host
