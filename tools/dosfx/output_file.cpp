#include "tools/dosfx/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/host/host_platform.h"
#include "tools/dosfx/input_file.h"

namespace dosfx {

namespace fs = std::filesystem;

namespace {

// The signals whose default action ends the process and that a handler
// may catch.  SIGXFSZ is not among them: it is ignored instead.
constexpr std::array<int, 20> ending_signals = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS,
};

constexpr std::size_t slot_count = 8;
// The buffers whose names the handlers unlink; written before the file
// they name exists, cleared once it is no longer a temporary one.
std::array<std::atomic<const char*>, slot_count> watched{};
// Buffers of TemporaryOutput's own, one per slot.
char own_names[slot_count][4096];

int registrations = 0;
struct sigaction previous_actions[ending_signals.size()];
struct sigaction previous_file_size_action;

void unlink_and_reraise(int signal_number) {
    const int saved = errno;
    for (const std::atomic<const char*>& slot : watched) {
        const char* name = slot.load();
        if (name != nullptr && name[0] != 0) ::unlink(name);
    }
    errno = saved;
    // SA_RESETHAND has restored the default action, and SA_NODEFER lets
    // it act at once.
    ::raise(signal_number);
}

void install_handlers() {
    if (registrations++ != 0) return;
    struct sigaction action {};
    action.sa_handler = unlink_and_reraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        ::sigaction(ending_signals[i], nullptr, &previous_actions[i]);
        // A signal the process was started with ignored stays ignored.
        if (previous_actions[i].sa_handler == SIG_IGN) continue;
        ::sigaction(ending_signals[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &previous_file_size_action);
}

void restore_handlers() {
    if (registrations == 0 || --registrations != 0) return;
    for (std::size_t i = 0; i < ending_signals.size(); ++i)
        ::sigaction(ending_signals[i], &previous_actions[i], nullptr);
    ::sigaction(SIGXFSZ, &previous_file_size_action, nullptr);
}

int take_slot(const char* buffer) {
    for (std::size_t i = 0; i < slot_count; ++i) {
        const char* expected = nullptr;
        if (watched[i].compare_exchange_strong(expected, buffer)) {
            install_handlers();
            return static_cast<int>(i);
        }
    }
    return -1;
}

void release_slot(int slot) {
    if (slot < 0) return;
    watched[static_cast<std::size_t>(slot)].store(nullptr);
    restore_handlers();
}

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
    // Named for the file it becomes, as the host backend names its staged
    // files, so that one left behind says what it is.
    std::string prefix = target.filename().string() + ".";
    if (prefix.size() + sizeof host::partial_file_marker + 6 > NAME_MAX) prefix.clear();
    const std::string pattern = (directory / (prefix + host::partial_file_marker + "XXXXXX")).string();
    for (std::size_t i = 0; i < slot_count && slot_ < 0 && pattern.size() < sizeof own_names[i]; ++i) {
        const char* expected = nullptr;
        if (!watched[i].compare_exchange_strong(expected, own_names[i])) continue;
        // The handlers may see the pattern before mkstemp has made the
        // name: no file of that name exists, and unlinking it does nothing.
        std::memcpy(own_names[i], pattern.c_str(), pattern.size() + 1);
        install_handlers();
        slot_ = static_cast<int>(i);
    }
    if (slot_ < 0) {
        error_ =
            std::string("cannot be written (") + std::strerror(pattern.size() >= 4096 ? ENAMETOOLONG : EMFILE) + ")";
        return;
    }
    char* name = own_names[slot_];
    fd_ = ::mkostemp(name, O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::string("cannot be written (") + std::strerror(errno) + ")";
        name[0] = 0;
        return;
    }
    path_ = name;
    // Held while the file is a temporary one, through a descriptor of its
    // own that outlasts take_fd's.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    lock_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    // mkstemp makes the file private; an output is as readable as any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

TemporaryOutput::~TemporaryOutput() {
    if (fd_ >= 0) ::close(fd_);
    if (slot_ >= 0 && own_names[slot_][0] != 0) ::unlink(own_names[slot_]);
    if (lock_fd_ >= 0) ::close(lock_fd_);
    if (slot_ >= 0) own_names[slot_][0] = 0;
    release_slot(slot_);
}

int TemporaryOutput::take_fd() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool TemporaryOutput::place(bool replace, std::string& why) {
    if (path_.empty()) {
        why = error_.empty() ? "cannot be written" : error_;
        return false;
    }
    const auto discard = [&] {
        ::unlink(path_.c_str());
        own_names[slot_][0] = 0;
        path_.clear();
    };
    // Looked at again just before the rename, which would replace a device
    // node or a FIFO as readily as a file.
    const std::string refusal = output_refusal(output_);
    if (!refusal.empty()) {
        why = refusal;
        discard();
        return false;
    }
    bool placed = false;
    if (replace) {
        placed = ::rename(path_.c_str(), output_.c_str()) == 0;
    } else {
        placed = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, output_.c_str(), RENAME_NOREPLACE) == 0;
        if (!placed && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the exclusive rename: a hard link
            // refuses an existing name just as well.
            placed = ::link(path_.c_str(), output_.c_str()) == 0;
            if (placed) ::unlink(path_.c_str());
        }
    }
    if (!placed) {
        why = errno == EEXIST ? std::string("already exists")
                              : std::string("cannot be written (") + std::strerror(errno) + ")";
        discard();
        return false;
    }
    own_names[slot_][0] = 0;
    path_.clear();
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

}  // namespace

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
        const int fd = ::openat(directory_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        // Removed while the lock is held, and only the file that was looked at.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino &&
            opened.st_dev == st.st_dev && ::unlinkat(directory_fd, name.c_str(), 0) == 0)
            found.removed.push_back(path);
        ::close(fd);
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

void remove_on_signal(const char* buffer) { (void)take_slot(buffer); }

void forget_on_signal(const char* buffer) {
    for (std::size_t i = 0; i < slot_count; ++i)
        if (watched[i].load() == buffer) {
            release_slot(static_cast<int>(i));
            return;
        }
}

}  // namespace dosfx
