#include "hostlib/output/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "hostlib/input_file.h"
#include "platform/host/host_platform.h"

namespace dosfx {

namespace fs = std::filesystem;

namespace {

std::string kind_of(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    return "is " + kind_of_file(st) + ", not a regular file";
}

}  // namespace

std::string output_refusal(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Nothing there, or a link that leads nowhere: a rename replaces
        // the link itself.
        if (errno == ENOENT) return {};
        return std::string("cannot be examined (") + std::strerror(errno) + ")";
    }
    return S_ISREG(st.st_mode) ? std::string() : kind_of(st);
}

TemporaryOutput::TemporaryOutput(const std::string& output) : output_(output) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(output, ec);
    const fs::path target = ec ? fs::path(output) : absolute;
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // As readable as any new file: the umask takes its share.
    if (!file_.create_beside((directory / target.filename()).string(), 0666))
        error_ = std::string("cannot be written (") + std::strerror(errno) + ")";
}

bool TemporaryOutput::place(bool replace, std::string& why) {
    if (file_.path()[0] == 0) {
        why = error_.empty() ? "cannot be written" : error_;
        return false;
    }
    // Looked at again just before the rename, which would replace a device
    // node or a FIFO as readily as a file.
    const std::string refusal = output_refusal(output_);
    if (!refusal.empty()) {
        why = refusal;
        file_.discard();
        return false;
    }
    if (!file_.place(output_, replace)) {
        why = errno == EEXIST ? std::string("already exists")
                              : std::string("cannot be written (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

namespace {

// NAME.dosfx-partial-XXXXXX or dosfx-partial-XXXXXX.
bool partial_file_name(const std::string& name) {
    const std::size_t marker = sizeof host::partial_file_marker - 1;
    if (name.size() < marker + 6) return false;
    const std::size_t at = name.size() - 6 - marker;
    return name.compare(at, marker, host::partial_file_marker) == 0 && (at == 0 || name[at - 1] == '.');
}

// .dosfx-XXXXXX, as earlier versions named the files they extracted.
bool earlier_partial_file_name(const std::string& name) {
    return name.size() == 13 && name.compare(0, 7, ".dosfx-") == 0;
}

// Removes name in directory_fd, the file looked at as st, if no process
// holds its lock; opened with open_mode (one its own mode allows).
bool remove_if_unheld(int directory_fd, const char* name, const struct stat& st, int open_mode) {
    const int fd = ::openat(directory_fd, name, open_mode | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {};
    // Removed while the lock is held, and only the file that was looked at.
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
                         opened.st_ino == st.st_ino && opened.st_dev == st.st_dev &&
                         ::unlinkat(directory_fd, name, 0) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

bool remove_abandoned_in_place_file(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != host::in_place_partial_mode ||
        st.st_nlink != 1 || st.st_uid != ::geteuid() || std::time(nullptr) - st.st_mtime < 2)
        return false;
    // Write-only is what the mode lets its owner open; nothing is cut.
    return remove_if_unheld(AT_FDCWD, path.c_str(), st, O_WRONLY);
}

AbandonedFiles remove_abandoned_partial_files(const std::string& directory) {
    AbandonedFiles found;
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return found;
    const int directory_fd = ::dirfd(listing);
    const std::time_t now = std::time(nullptr);
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        const std::string path = (fs::path(directory) / name).string();
        struct stat st {};
        if (::fstatat(directory_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (earlier_partial_file_name(name)) {
            found.unsure.push_back(path);
            continue;
        }
        if (!partial_file_name(name) || st.st_uid != ::geteuid() || now - st.st_mtime < 2) continue;
        if (remove_if_unheld(directory_fd, name.c_str(), st, O_RDONLY)) found.removed.push_back(path);
    }
    ::closedir(listing);
    return found;
}

int write_fully(int fd, const uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace dosfx
