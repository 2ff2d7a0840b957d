// The host tool's services on a POSIX host (host_io.h).  Kept with the
// shared host files, since the tests read installers with the tool's code
// over the simulated backend.

#include "platform/host/host_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdlib>

namespace host {

// Wraps POSIX calls that open, read, write, examine and remove files, with small helpers for
// arguments, times and names. Queries by path and by descriptor both fill a struct stat and pass
// it through kind_of or state_of, so their answers can be compared. The FileState that
// each_regular_file hands to its callback carries the device and inode that remove_if_unheld
// checks before it unlinks. A descriptor from open_without_waiting stays non-blocking until
// reading_normally is called on it. No state is kept here between calls.
std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void prepare_standard_streams() {}

std::filesystem::path fs_path(const std::string& utf8) { return std::filesystem::path(utf8); }
std::string utf8_path(const std::filesystem::path& path) { return path.string(); }

int open_for_reading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

long long read_at(int fd, void* buffer, std::size_t size, uint64_t offset) {
    ssize_t n = 0;
    // The offset goes with the call, so the descriptor's own position neither matters nor moves.
    // Only an interrupted call is repeated: the result may be short, 0 at the end of the file, or
    // -1 with errno set.
    do n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n;
}

long long write_at(int fd, const void* buffer, std::size_t size, uint64_t offset) {
    ssize_t n = 0;
    // May write fewer bytes than asked; the count is returned as it is, and writing the rest is
    // left to the caller.
    do n = ::pwrite(fd, buffer, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n;
}

bool sync_file(int fd) { return ::fsync(fd) == 0; }

namespace {

FileKind kind_of(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return FileKind::regular_file;
    if (S_ISDIR(st.st_mode)) return FileKind::directory;
    if (S_ISFIFO(st.st_mode)) return FileKind::fifo;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return FileKind::device;
    if (S_ISSOCK(st.st_mode)) return FileKind::socket;
    if (S_ISLNK(st.st_mode)) return FileKind::link;
    return FileKind::other;
}

}  // namespace

FileKind file_kind(const std::string& path, bool follow_links) {
    struct stat st {};
    // Every failure counts as absent, a denied search of a parent directory as much as a missing
    // name.
    if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return FileKind::absent;
    return kind_of(st);
}

FileKind descriptor_kind(int fd, uint64_t* size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return FileKind::absent;
    // Set for every kind once fstat succeeds, and left untouched when it fails.
    if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
    return kind_of(st);
}

namespace {

FileState state_of(const struct stat& st) {
    FileState state;
    state.kind = kind_of(st);
    state.size = static_cast<uint64_t>(st.st_size);
    // Widened before the multiplication, so that a narrow time_t cannot overflow: 2 s and 5 ns
    // give 2000000005.
    state.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    state.device = static_cast<uint64_t>(st.st_dev);
    // An inode number is unique only within its device, so the two identify a file together.
    state.file = static_cast<uint64_t>(st.st_ino);
    return state;
}

}  // namespace

bool descriptor_state(int fd, FileState& state) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    state = state_of(st);
    return true;
}

bool path_state(const std::string& path, FileState& state) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    state = state_of(st);
    return true;
}

int open_without_waiting(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Reads the flags first, so that only O_NONBLOCK is cleared and the other status flags survive.
void reading_normally(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

std::optional<uint64_t> file_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

std::optional<std::time_t> modification_time(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_mtime;
}

std::tm local_time(std::time_t moment) {
    std::tm local{};
    ::localtime_r(&moment, &local);
    return local;
}

std::string name_refusal(const std::string&) { return {}; }

std::string display_join(const std::string& path, const std::string& name) {
    // An empty path yields the bare name, since a slash would make it absolute: "" and "b" give
    // "b", "a" and "b" give "a/b".
    if (path.empty() || path.back() == '/') return path + name;
    return path + "/" + name;
}

void each_regular_file(const std::string& directory,
                       const std::function<void(const std::string& name, const FileState& state, bool own)>& found) {
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    const int directory_fd = ::dirfd(listing);
    while (const dirent* item = ::readdir(listing)) {
        struct stat st {};
        // Looked up through the open directory, so renaming that directory meanwhile does no harm.
        // Links are skipped even when they lead to regular files, as is an entry that vanished
        // after readdir returned it.
        if (::fstatat(directory_fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        found(item->d_name, state_of(st), st.st_uid == ::geteuid());
    }
    ::closedir(listing);
}

// Held means locked with flock: a process that merely has the file open does not prevent removal.
// Size and time are not compared, so a file that has grown since state was taken still qualifies.
bool remove_if_unheld(const std::string& directory, const std::string& name, const FileState& state) {
    const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd < 0) return false;
    // O_NONBLOCK keeps a FIFO now under this name from stalling the open, and O_NOFOLLOW makes a
    // link fail.
    const int fd = ::openat(directory_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    // Removed while the lock is held, and only the file that was looked at.
    const bool removed = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
                         static_cast<uint64_t>(opened.st_ino) == state.file &&
                         static_cast<uint64_t>(opened.st_dev) == state.device &&
                         ::unlinkat(directory_fd, name.c_str(), 0) == 0;
    // Closing also drops the lock, so it must come after the unlink.
    if (fd >= 0) ::close(fd);
    ::close(directory_fd);
    return removed;
}

bool remove_if_abandoned_in_place(const std::string& path, unsigned mode) {
    struct stat st {};
    // The permission bits must equal mode exactly, and the age must be at least 2 seconds:
    // modified at 100, the file is kept at 101 and may go at 102. A modification time in the
    // future gives a negative age and keeps it too.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != mode ||
        st.st_nlink != 1 || st.st_uid != ::geteuid() || std::time(nullptr) - st.st_mtime < 2)
        return false;
    // Write-only is what the mode lets its owner open; nothing is cut.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {};
    // Removed while the lock is held, and only the file that was looked at.
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
                         opened.st_ino == st.st_ino && opened.st_dev == st.st_dev && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

bool is_terminal(int fd) { return ::isatty(fd) != 0; }

std::string make_temporary_directory(const std::string& prefix) {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / (prefix + "XXXXXX")).string();
    // ec is tested first, so no directory is made from a pattern lacking its temporary root.
    // mkdtemp replaces the six X's in place, which leaves the finished name in pattern.
    if (ec || ::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

}  // namespace host
