// DOS file handles over host files.  dos_handles.cpp holds what is the
// same on every host: the table of handles, the staged file, the checks of
// the INT 21h file services, which file a created handle must still be
// found at, seek ranges and stamps.  What each host does its own way is
// declared below "each host": host_files.cpp defines it on POSIX hosts,
// platform/windows/common/host_files_windows.cpp on Windows.
//
// A DOS handle is a small number into the process's file table; here it
// indexes a table of host descriptors (POSIX descriptors, or the C
// runtime's descriptors of Win32 handles).  As in DOS, 0 to 4 belong to
// the standard devices (never handed out, never closed here) and a new
// handle is the lowest free one from 5 on.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/host/common/host_common.h"
#include "platform/host/common/temporary_file.h"
#include "platform/platform.h"

namespace host::detail {

constexpr int first_handle = 5;
// DOS 3.3 and later allow up to 255 handles per process (function 67h).
constexpr int handle_limit = 255;

// The handle's host descriptor, -1 when the handle is not open here.
int descriptor_of(FileHandle handle);
// Takes over fd under a new handle; closes it when the table is full,
// unless it is the staged file's (owned false).
FileHandle adopt(int fd, bool owned = true);
// Handles opened on a read-only drive, whose stamps may not be set.
extern std::array<bool, handle_limit> on_read_only_drive;

// Which file a descriptor or a name leads to: device and inode on POSIX
// hosts, volume serial number and file index on Windows.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Whether a handle of this table has the file open.
bool open_here(const FileIdentity& file);

// The DOS packed date and time as a moment, -1 when mktime cannot make one
// (see set_file_stamp).
std::time_t moment_of(uint16_t dos_time, uint16_t dos_date);

// --- each host ------------------------------------------------------------------

// Closes a descriptor of the table, or one that adopt could not take.
void close_descriptor(int fd);
// Forgets what the host keeps for a handle that is being closed.
void forget_handle(FileHandle handle);

bool identity_of(int fd, FileIdentity& file);
// The file at path: with follow_links what a link there leads to, else the
// entry itself.  False where nothing is (or nothing that can be asked).
bool identity_at(const std::string& path, bool follow_links, FileIdentity& file);

// Opens a regular file for reading without following a link that appears
// at path (every link in it resolved by locate); no_handle otherwise.
FileHandle open_located_file(const std::string& path);
// create_file past its checks, unstaged: the file at location.real (a
// regular file or nothing) opened for reading and writing and empty.
// no_handle with the last error set.
FileHandle create_unstaged(const HostLocation& location);
// create_file past its checks, staged: file made for location.entry,
// nothing at the name touched.  False with the last error set.
bool create_staged_file(const HostLocation& location, TemporaryFile& file);
// Whether the host makes the file of a name that look_up_target noted free
// at once (create_noted_file); where it does not, no name is noted.
bool makes_noted_files();
// create_file of a noted name, staged: file made at path exclusively, with
// no symbolic link on the way.  False where it cannot be (the name is then
// looked up as always).
bool create_noted_file(const std::string& path, TemporaryFile& file);
// Why the host keeps a name for itself (Windows' device names), nullptr
// for a name that a file may have.
const char* reserved_name_reason(const std::string& name);

// Writes all of bytes at the descriptor's position; fewer with the last
// error set.
uint16_t write_descriptor(int fd, const unsigned char* bytes, uint16_t count);
// Cuts or extends the file to the descriptor's position.
void cut_at_position(int fd);

// DOS's file pointer of the handle, the file's size, and a move of the
// pointer; -1 (false) when the host cannot tell (move).
int64_t position_of(FileHandle handle);
int64_t size_of(int fd);
bool move_to(FileHandle handle, int64_t position);

// Sets the modification time only, of an open file or of the entry at path
// (a link itself, never what it leads to).
bool stamp_descriptor(int fd, std::time_t moment);
bool stamp_path(const std::string& path, std::time_t moment);

// Removes the name (a link as a name); false with the last error set.
bool remove_entry(const std::string& path);

}  // namespace host::detail
