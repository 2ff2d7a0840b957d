// Controls of the host backends (platform/host and platform/sim) that the
// host tool and the tests use to set the scene before the core runs.  The
// core never includes this header.
//
// A DOS drive letter maps onto a host directory, its root.  Paths the core
// hands over are DOS paths: a drive letter and colon or none (the current
// drive), backslashes, each drive with its own current directory.  A name
// is looked up case-insensitively on the host; a new file or directory is
// created under the name as given (upper case, as DOS stores names).  No
// path leaves its drive's root: ".." at the root stays there, and a
// symbolic link inside a drive that leads outside it is treated as absent.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace host {

// letter 'A'..'Z' (either case).  The directory must exist.  False when it
// does not, or the letter is no drive letter.
bool map_drive(char letter, const std::string& directory);
void unmap_all_drives();
// Makes a mapped drive current (like set_current_drive), 'C' = C:.
bool select_drive(char letter);
// Makes a mapped drive read-only, as a write-protected disk: creating a
// file or a directory on it fails, and so does setting a file's stamp.
// Mapping the letter again makes it writable.
bool protect_drive(char letter);

// What sits at a DOS path on the host (the names looked up case-blind).
enum class HostObject : uint8_t {
    absent,
    regular_file,  // or a symbolic link inside the drive to one
    directory,     // likewise
    special,       // a FIFO, a device or a socket
    outside_link,  // a symbolic link that leads outside the drive, or nowhere
};
HostObject host_object_at(const char* dos_path);
// host_object_at for a name that staged creation is to make (see below),
// so that the file costs one lookup, not two.  While staged creation is
// on, a name found free is noted with where its file would be made (in a
// folder that is missing too, once the folders on the way are made under
// their names as given), and the next create_file of that name (in any
// case) makes the file there at once instead of looking every name on
// the way up again.  It is made there only if nothing has appeared at the
// name and no directory on the way has become a symbolic link (openat2,
// RESOLVE_NO_SYMLINKS); otherwise, or where the host cannot check that,
// create_file looks the name up as it always does.  Only a name that
// differs in case alone, made meanwhile by someone else, goes unseen.
HostObject look_up_target(const char* dos_path);
// For a caller that has just made the directory of a drive itself, and so
// knows that nothing is below it: notes a name there as look_up_target
// notes one that it finds free, without looking it up (the folders on the
// way to be made under their names as given).  create_file keeps such a
// note to the same checks.
void expect_nothing_at(const char* dos_path);

// What marks the name of a file that dosfx writes under a temporary name:
// "NAME.dosfx-partial-XXXXXX" (six letters of its own) beside the NAME it
// is to become, or "dosfx-partial-XXXXXX" where NAME is too long for that.
// Its writer holds an exclusive flock on it until it is renamed into place
// or removed; one that nothing holds, and that has not been written to for
// a while, was left by a process that ended unawares (SIGKILL, a crash).
inline constexpr char partial_file_marker[] = "dosfx-partial-";
// The mode of a file that dosfx writes in place, at the name it takes, where
// nothing was there (no rename needed): write-only for its owner until it
// is whole, when it takes its own mode.  One that a process left with this
// mode, that nothing holds (flock) and that has not been written to for a
// while, was left by a process that ended unawares (SIGKILL, a crash).
inline constexpr unsigned in_place_partial_mode = 0200;

// Staged creation, for a caller that wants each created file to appear
// whole or not at all.  While it is on, create_file makes a new file under
// a temporary name (see partial_file_marker, exclusively, in the directory
// of the name it was given, so that renaming it into place is atomic) and nothing
// at the name itself is opened or cut; create_file refuses a name at which
// something other than a regular file sits.  Where nothing is at the name,
// the file is made there instead, exclusively (see in_place_partial_mode):
// placing it then renames nothing, and discarding it removes it.  Once the file is closed the
// caller settles it with place_staged_file or discard_staged_file; a file
// staged and not yet settled is discarded by the next create_file.  A
// signal that ends the process removes a staged file
// (platform/host/common/temporary_file.h).
void set_staged_creation(bool on);
// Renames the staged file to its name.  With replace, what is there (a
// regular file, a hard link, a symbolic link) is replaced as a name, never
// written through; without it, the file is placed only where nothing is.
// False when it cannot be placed; the staged file is then removed and
// last_file_error says why ("File exists" when something appeared there).
bool place_staged_file(bool replace);
void discard_staged_file();
// Gives the staged file a DOS date and time, as set_file_stamp would.
bool stamp_staged_file(uint16_t dos_time, uint16_t dos_date);

// Why the last create_file, write_bytes, make_directory or
// place_staged_file that failed did so, as the host says it (strerror), or
// a sentence of the backend's own ("the drive is write-protected").
std::string last_file_error();

// The host path that a DOS path stands for, for tests and messages; empty
// when the path names no mapped drive.
std::string host_path_of(const char* dos_path);

// Opens a host file by its host path for reading, outside any drive: the
// installer's own file is one of these.  no_handle on failure.
FileHandle open_host_file(const std::string& path);

// The 80 x 25 cells that put_cell has written, 4,000 bytes.
const uint8_t* screen_cells();

// Has hook called with context each time the installer waits for a key,
// before the key is read: so a dialog's screen can be seen while it waits.
// A null hook calls nothing.
void set_key_wait_hook(void (*hook)(void* context), void* context);

// The user's terminal as the installer's screen and keyboard (platform/host
// only; the simulated backend has none).  start_terminal checks that there
// is a terminal to run in (/dev/tty, a TERM that terminfo knows and that
// can place the cursor, a UTF-8 locale, C.UTF-8 if need be) and otherwise
// returns false with error saying why.  The terminal's screen is entered
// at the first cell written or key awaited, so a run that never draws
// leaves the terminal alone.  While it is shown, print_char's output is
// kept and written to stdout when stop_terminal gives the terminal back
// (also done at exit).  Esc on the message that the terminal is smaller
// than 80 x 25 ends the process with user_left_status, a terminal that
// cannot be set up after all with unusable_status.
bool start_terminal(int user_left_status, int unusable_status, std::string& error);
void stop_terminal();

}  // namespace host
