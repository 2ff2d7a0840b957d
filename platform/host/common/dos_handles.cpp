// The DOS file services of the host backends, the part that every host
// shares (dos_handles.h): the handle table, the staged file and the checks.
//
// Only regular files are ever created or cut: a FIFO, a device or a socket
// at a name (on Windows also CON, NUL, COM1 and the rest, which it keeps in
// every directory) is refused before it is opened, as DOS would refuse a
// name that its own devices take.  Staged creation (host_platform.h) writes
// a new file under a temporary name and renames it into place afterwards.
//
// A host file can be more than DOS's one file of one name, and creation
// keeps what DOS promises, that only the file at the name is touched:
//   - A file with more than one name (a hard link, perhaps to a file
//     outside every drive) is not cut: a new empty file takes the name,
//     and the other names keep their contents.
//   - A file that a handle here has open (the installer reading its own
//     file) is neither cut nor replaced: its reader would lose the rest of
//     it, and the user the program.  Creating it fails.
//   - A created file whose name stops leading to it while it is written
//     (it, or a directory above it, removed or moved away, even the
//     drive's own root, or another file or a link put at its name) fails
//     its next write: what was written would be found nowhere on the
//     drive, and nothing is written through a name that leads elsewhere.

#include "platform/host/common/dos_handles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/common/host_fs.h"
#include "platform/host/host_platform.h"

namespace host::detail {

std::array<bool, handle_limit> on_read_only_drive{};

namespace {

std::array<int, handle_limit> descriptors = [] {
    std::array<int, handle_limit> table{};
    table.fill(-1);
    return table;
}();

std::string last_error_text;

// The files that create_file made, by handle: the host path each was made
// under and the file it was, so that every write can check that the path
// still leads there.  An empty path: not a created file.
struct CreatedFile {
    std::string path;
    FileIdentity identity;
};
std::array<CreatedFile, handle_limit> created_files;

bool staging = false;
// The staged file, and the name it is to take.
TemporaryFile staged;
std::string staged_target;
// The handle of the staged file while it is open.  Its descriptor stays
// the staged file's own, which holds the lock and sets the mode and the
// stamp after the handle is closed: closing the handle only lets go of
// it, and settling the file lets go of a handle still open.
FileHandle staged_handle = no_handle;

void let_go_of_staged_handle() {
    if (staged_handle == no_handle) return;
    descriptors[static_cast<size_t>(staged_handle)] = -1;
    created_files[static_cast<size_t>(staged_handle)].path.clear();
    forget_handle(staged_handle);
    staged_handle = no_handle;
}

// Notes the handle as a file made under path (see write_bytes).
void remember_created(FileHandle handle, const std::string& path) {
    const int fd = descriptor_of(handle);
    FileIdentity identity;
    if (fd < 0 || !identity_of(fd, identity)) return;
    created_files[static_cast<size_t>(handle)] = CreatedFile{path, identity};
}

// Whether the host path that a created file was made under still leads to
// it; true for every other handle.
bool still_at_its_name(FileHandle handle) {
    if (handle < first_handle || handle >= handle_limit) return true;
    const CreatedFile& file = created_files[static_cast<size_t>(handle)];
    if (file.path.empty()) return true;
    FileIdentity named;
    return identity_at(file.path, false, named) && named == file.identity;
}

}  // namespace

int descriptor_of(FileHandle handle) {
    if (handle < first_handle || handle >= handle_limit) return -1;
    return descriptors[static_cast<size_t>(handle)];
}

FileHandle adopt(int fd, bool owned) {
    if (fd < 0) return no_handle;
    for (int handle = first_handle; handle < handle_limit; ++handle) {
        if (descriptors[static_cast<size_t>(handle)] < 0) {
            descriptors[static_cast<size_t>(handle)] = fd;
            on_read_only_drive[static_cast<size_t>(handle)] = false;
            created_files[static_cast<size_t>(handle)].path.clear();
            return static_cast<FileHandle>(handle);
        }
    }
    if (owned) close_descriptor(fd);
    set_last_error(std::strerror(EMFILE));
    return no_handle;
}

bool open_here(const FileIdentity& file) {
    for (const int fd : descriptors) {
        FileIdentity open;
        if (fd >= 0 && identity_of(fd, open) && open == file) return true;
    }
    return false;
}

std::time_t moment_of(uint16_t dos_time, uint16_t dos_date) {
    // The files of one installer mostly share a stamp, and mktime looks at
    // the time zone's file each time: the last answer is kept for the same
    // stamp in the same zone (TZ as it stands).
    static uint32_t last_stamp = 0;
    static std::time_t last_moment = -1;
    static std::string last_zone;
    const uint32_t stamp = static_cast<uint32_t>(dos_date) << 16 | dos_time;
    const char* zone_now = std::getenv("TZ");
    const std::string zone = zone_now == nullptr ? std::string(1, '\0') : std::string(zone_now);
    if (last_moment != -1 && stamp == last_stamp && zone == last_zone) return last_moment;
    std::tm local{};
    local.tm_year = 80 + (dos_date >> 9);
    local.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
    local.tm_mday = dos_date & 0x1F;
    local.tm_hour = dos_time >> 11;
    local.tm_min = (dos_time >> 5) & 0x3F;
    local.tm_sec = (dos_time & 0x1F) * 2;
    local.tm_isdst = -1;
    last_moment = std::mktime(&local);
    last_stamp = stamp;
    last_zone = zone;
    return last_moment;
}

void close_all_handles() {
    let_go_of_staged_handle();
    for (int handle = first_handle; handle < handle_limit; ++handle) {
        int& fd = descriptors[static_cast<size_t>(handle)];
        if (fd >= 0) close_descriptor(fd);
        fd = -1;
        forget_handle(static_cast<FileHandle>(handle));
    }
    for (CreatedFile& file : created_files) file.path.clear();
}

void set_last_error(std::string why) { last_error_text = std::move(why); }
void set_last_error_from_errno(int error_number) { last_error_text = std::strerror(error_number); }

}  // namespace host::detail

namespace host {

void set_staged_creation(bool on) {
    discard_staged_file();
    detail::note_free_targets(on && detail::makes_noted_files());
    // One installation of the signal handlers (on Windows, the console
    // control handler) for all the files staged.
    if (on && !detail::staging) hold_signal_handlers();
    if (!on && detail::staging) release_signal_handlers();
    detail::staging = on;
}

void discard_staged_file() {
    detail::let_go_of_staged_handle();
    detail::staged.discard();
    detail::staged_target.clear();
}

bool place_staged_file(bool replace) {
    if (detail::staged.path()[0] == 0) {
        detail::set_last_error("no file is staged");
        return false;
    }
    detail::let_go_of_staged_handle();
    const bool placed = detail::staged.place(detail::staged_target, replace);
    if (!placed) detail::set_last_error_from_errno(errno);
    detail::staged_target.clear();
    return placed;
}

bool stamp_staged_file(uint16_t dos_time, uint16_t dos_date) {
    const std::time_t moment = detail::moment_of(dos_time, dos_date);
    if (detail::staged.path()[0] == 0 || moment == static_cast<std::time_t>(-1)) return false;
    return detail::staged.stamp(moment);
}

std::string last_file_error() { return detail::last_error_text; }

}  // namespace host

namespace {

using host::detail::descriptor_of;
using Outcome = host::detail::HostLocation::Outcome;

// The largest position that the 32-bit answer carries apart from seek_failed.
constexpr int64_t largest_position = 0xFFFFFFFE;

// A handle for the file just staged, which is to take the name target.
FileHandle adopt_staged(const std::string& target) {
    using namespace host::detail;
    staged_target = target;
    const FileHandle handle = adopt(staged.fd(), false);
    if (handle == no_handle) {
        host::discard_staged_file();
        return no_handle;
    }
    staged_handle = handle;
    remember_created(handle, staged.path());
    return handle;
}

// The staged form of create_file: a new file beside the name, nothing at
// the name touched.
FileHandle create_staged(const host::detail::HostLocation& location) {
    using namespace host::detail;
    host::discard_staged_file();
    if (!create_staged_file(location, staged)) return no_handle;
    return adopt_staged(location.entry);
}

// The staged form of create_file for a name that look_up_target found
// free, made where it found it (see host_platform.h); no_handle when it
// cannot be, and the name is looked up as always.
FileHandle create_noted(const std::string& free_at) {
    using namespace host::detail;
    host::discard_staged_file();
    if (!create_noted_file(free_at, staged)) return no_handle;
    return adopt_staged(free_at);
}

}  // namespace

// 3Dh, AL=00h.  The located path has every link resolved; a link that
// appears there afterwards is not followed.
FileHandle open_file(const char* path) {
    return host::detail::without_exceptions(no_handle, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome != Outcome::found || location.dos.trailing_separator) return no_handle;
        if (host::detail::entry_kind(location.real, true) != host::detail::EntryKind::regular_file)
            return no_handle;  // never a FIFO, device or socket
        const FileHandle handle = host::detail::open_located_file(location.real);
        if (handle != no_handle) {
            host::detail::on_read_only_drive[static_cast<size_t>(handle)] =
                host::detail::drive_is_read_only(location.dos.drive);
        }
        return handle;
    });
}

// 3Ch, CX=0: a new file takes the name as given; an existing one (found
// case-blind) keeps its name and is cut to length 0.  DOS opens the result
// for reading and writing.  Something other than a regular file at the
// name is never opened: DOS would see a device there, not a file to cut.
FileHandle create_file(const char* path) {
    return host::detail::without_exceptions(no_handle, [&] {
        using host::detail::EntryKind;
        if (std::string free_at; host::detail::staging && host::detail::take_free_target(path, free_at))
            if (const FileHandle handle = create_noted(free_at); handle != no_handle) return handle;
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome == Outcome::escapes) {
            host::detail::set_last_error("a symbolic link there leads outside the drive");
            return no_handle;
        }
        if ((location.outcome != Outcome::found && location.outcome != Outcome::final_missing) ||
            location.dos.names.empty() || location.dos.trailing_separator) {
            host::detail::set_last_error(std::strerror(ENOENT));
            return no_handle;
        }
        if (host::detail::drive_is_read_only(location.dos.drive)) {
            host::detail::set_last_error("the drive is write-protected");
            return no_handle;
        }
        if (const char* reason = host::detail::reserved_name_reason(location.dos.names.back())) {
            host::detail::set_last_error(reason);
            return no_handle;
        }
        if (location.outcome == Outcome::found) {
            const EntryKind kind = host::detail::entry_kind(location.real, true);
            if (kind != EntryKind::regular_file && kind != EntryKind::absent) {
                host::detail::set_last_error(kind == EntryKind::directory ? "a directory is there"
                                                                          : "a FIFO, device or socket is there");
                return no_handle;
            }
        }
        if (host::detail::staging) return create_staged(location);
        const FileHandle handle = host::detail::create_unstaged(location);
        host::detail::remember_created(handle, location.real);
        return handle;
    });
}

// 40h: a short count means the disk is full.  A count of 0 writes nothing
// and, as in DOS, cuts or extends the file to the current position.
// A created file that its name no longer leads to has been written into
// nothing that the drive shows: the write fails (see the top of the file).
uint16_t write_bytes(FileHandle handle, const void* buffer, uint16_t count) {
    const int fd = descriptor_of(handle);
    if (fd < 0) return 0;
    if (count == 0) {
        host::detail::cut_at_position(fd);
        return 0;
    }
    if (buffer == nullptr) return 0;
    const uint16_t done = host::detail::write_descriptor(fd, static_cast<const unsigned char*>(buffer), count);
    if (!host::detail::still_at_its_name(handle)) {
        host::detail::set_last_error("the file, or a directory above it, was removed or moved while it was written");
        return 0;
    }
    return done;
}

void close_file(FileHandle handle) {
    const int fd = descriptor_of(handle);
    if (fd < 0) return;
    if (handle == host::detail::staged_handle)
        host::detail::staged_handle = no_handle;  // the staged file's to close
    else
        host::detail::close_descriptor(fd);
    host::detail::descriptors[static_cast<size_t>(handle)] = -1;
    host::detail::created_files[static_cast<size_t>(handle)].path.clear();
    host::detail::forget_handle(handle);
}

// 42h.  DOS would accept a position before the start and fail only at the
// next read; here such a move fails at once and leaves the pointer where it
// was.  So does a position that the unsigned 32-bit answer cannot carry.
uint32_t seek_file(FileHandle handle, int32_t offset, SeekOrigin origin) {
    const int fd = descriptor_of(handle);
    if (fd < 0) return seek_failed;
    int64_t base = 0;
    switch (origin) {
        case SeekOrigin::start:
            base = 0;
            break;
        case SeekOrigin::current:
            base = host::detail::position_of(handle);
            break;
        case SeekOrigin::end:
            base = host::detail::size_of(fd);
            break;
        default:
            return seek_failed;
    }
    if (base < 0) return seek_failed;
    const int64_t target = base + offset;
    if (target < 0 || target > largest_position) return seek_failed;
    if (!host::detail::move_to(handle, target)) return seek_failed;
    return static_cast<uint32_t>(target);
}

// 57h, AL=01h.  DOS stores the packed pair as it is, in local time:
//   time  bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
//   date  bits 15-9 years since 1980, 8-5 month, 4-0 day
// The host keeps a moment in time, so the pair is read as local time (with
// the daylight saving rule of that date); fields out of range (month 0,
// 25 o'clock) roll over as mktime rolls them.  Only the modification time
// changes.  The descriptor's access mode does not matter, as in DOS.
bool set_file_stamp(FileHandle handle, uint16_t dos_time, uint16_t dos_date) {
    const int fd = descriptor_of(handle);
    if (fd < 0 || host::detail::on_read_only_drive[static_cast<size_t>(handle)]) return false;
    const std::time_t moment = host::detail::moment_of(dos_time, dos_date);
    if (moment == static_cast<std::time_t>(-1)) return false;
    return host::detail::stamp_descriptor(fd, moment);
}

// A directory's date and time, as a folder record gives it; a link is
// stamped itself, never what it leads to.
bool set_directory_stamp(const char* path, uint16_t dos_time, uint16_t dos_date) {
    return host::detail::without_exceptions(false, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome != host::detail::HostLocation::Outcome::found ||
            host::detail::drive_is_read_only(location.dos.drive))
            return false;
        const std::time_t moment = host::detail::moment_of(dos_time, dos_date);
        if (moment == static_cast<std::time_t>(-1)) return false;
        return host::detail::stamp_path(location.real, moment);
    });
}

// 41h.  DOS deletes neither a directory nor a read-only file (one whose
// owner may not write it, as get_file_attributes reports it); a symbolic
// link is removed as a name, and what it names stays.  Nor is a file that
// a handle here has open deleted (in a run, the installer's own file):
// DOS without SHARE would free clusters that the open handle still reads.
bool delete_file(const char* path) {
    return host::detail::without_exceptions(false, [&] {
        const host::detail::HostLocation location = host::detail::locate(path);
        if (location.outcome != Outcome::found || location.dos.trailing_separator) return false;
        if (host::detail::drive_is_read_only(location.dos.drive)) {
            host::detail::set_last_error("the drive is write-protected");
            return false;
        }
        if (host::detail::entry_kind(location.real, true) != host::detail::EntryKind::regular_file ||
            !host::detail::owner_may_write(location.real))
            return false;
        host::detail::FileIdentity file;
        if (host::detail::identity_at(location.real, true, file) && host::detail::open_here(file)) {
            host::detail::set_last_error("the file is open for reading (the installer's own file)");
            return false;
        }
        return host::detail::remove_entry(location.entry);
    });
}

// 56h.  Only a regular file moves, only on its own drive, and never onto a
// name that something already has.
bool rename_file(const char* from, const char* to) {
    return host::detail::without_exceptions(false, [&] {
        const host::detail::HostLocation source = host::detail::locate(from);
        const host::detail::HostLocation target = host::detail::locate(to);
        if (source.outcome != Outcome::found || source.dos.trailing_separator ||
            target.outcome != Outcome::final_missing || target.dos.trailing_separator ||
            source.dos.drive != target.dos.drive || host::detail::drive_is_read_only(source.dos.drive))
            return false;
        if (host::detail::entry_kind(source.entry, false) != host::detail::EntryKind::regular_file) return false;
        if (host::rename_exclusively(source.entry.c_str(), target.entry.c_str())) return true;
        host::detail::set_last_error_from_errno(errno);
        return false;
    });
}
