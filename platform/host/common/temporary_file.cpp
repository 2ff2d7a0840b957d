#include "platform/host/common/temporary_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/host/common/temporary_slots.h"
#include "platform/host/host_platform.h"

namespace host {

namespace {

// The signals whose default action ends the process and that a handler
// may catch.  SIGXFSZ is not among them: it is ignored instead.
constexpr std::array<int, 20> ending_signals = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS,
};

constexpr std::size_t slot_count = detail::temporary_slot_count;
constexpr std::size_t name_size = detail::temporary_name_size;
auto& in_use = detail::temporary_slot_in_use;
auto& names = detail::temporary_names;

int registrations = 0;
struct sigaction previous_actions[ending_signals.size()];
struct sigaction previous_file_size_action;

void unlink_and_reraise(int signal_number) {
    const int saved = errno;
    for (std::size_t i = 0; i < slot_count; ++i)
        if (in_use[i].load() && names[i][0] != 0) ::unlink(names[i]);
    errno = saved;
    // SA_RESETHAND has restored the default action, and SA_NODEFER lets
    // it act at once.
    ::raise(signal_number);
}

// Whether openat2 refuses symbolic links on the way here: false once it
// has said it is not there (an older kernel, or a sandbox that forbids it).
bool links_refusable = true;

// A new file at name, only where nothing is, never through a link at the
// name itself; with refuse_links, nor through one anywhere on the way
// (ENOSYS where the host cannot tell).
int open_new_file(const char* name, mode_t mode, bool refuse_links) {
    constexpr int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (!refuse_links) return ::open(name, flags, mode);
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
    if (links_refusable) {
        struct open_how how {};
        how.flags = flags;
        how.mode = mode;
        how.resolve = RESOLVE_NO_SYMLINKS;
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, name, &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
        links_refusable = false;
    }
#endif
    errno = ENOSYS;
    return -1;
}

}  // namespace

uint64_t detail::process_number() { return static_cast<uint64_t>(::getpid()); }

std::size_t detail::last_separator(const std::string& path) { return path.rfind('/'); }

bool rename_exclusively(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from, to) != 0) return false;
    ::unlink(from);
    return true;
}

void hold_signal_handlers() {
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

void release_signal_handlers() {
    if (registrations == 0 || --registrations != 0) return;
    for (std::size_t i = 0; i < ending_signals.size(); ++i)
        ::sigaction(ending_signals[i], &previous_actions[i], nullptr);
    ::sigaction(SIGXFSZ, &previous_file_size_action, nullptr);
}

bool TemporaryFile::open_watched(const std::string& name_or_pattern, bool letters, mode_t mode, bool refuse_links) {
    if (!claim_slot(name_or_pattern)) return false;
    // The name is in the handlers' view before open makes the file, so
    // that no moment passes in which the file exists and a signal would
    // leave it behind.  A name being tried that belongs to a file of
    // someone else's is refused by O_EXCL and, for a temporary name,
    // replaced by the next try at once.
    char* name = names[slot_];
    std::memcpy(name, name_or_pattern.c_str(), name_or_pattern.size() + 1);
    char* tail = name + name_or_pattern.size() - 6;
    for (int attempt = 0; attempt < (letters ? 1000 : 1) && fd_ < 0; ++attempt) {
        if (letters) detail::fill_letters(tail);
        fd_ = open_new_file(name, mode, refuse_links);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int why = errno;
        release_slot();
        errno = why;
        return false;
    }
    return true;
}

bool TemporaryFile::create_in_place(const std::string& target, mode_t mode, bool refuse_links) {
    if (!open_watched(target, false, in_place_partial_mode, refuse_links)) return false;
    lock();
    in_place_ = true;
    final_mode_ = mode;
    return true;
}

void TemporaryFile::lock() {
    ::flock(fd_, LOCK_EX | LOCK_NB);
    locked_ = true;
}

// A flock holds while any descriptor of the open file does: the lock's own
// is a copy, made only when fd_ is handed over (a caller that writes
// through fd() needs none).
void TemporaryFile::lock_apart() {
    if (locked_ && lock_fd_ < 0) lock_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
}

int TemporaryFile::kept_fd() const { return lock_fd_ >= 0 ? lock_fd_ : fd_; }

bool TemporaryFile::move_into_place(const std::string& target, bool replace) {
    const char* from = names[slot_];
    // A file made at its name is there already: it only takes its mode.
    return in_place_ ? kept_fd() >= 0 && ::fchmod(kept_fd(), final_mode_) == 0
         : replace   ? ::rename(from, target.c_str()) == 0
                     : rename_exclusively(from, target.c_str());
}

bool TemporaryFile::stamp(std::time_t modified) const {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {modified, 0}};
    return kept_fd() >= 0 && ::futimens(kept_fd(), times) == 0;
}

void TemporaryFile::discard() {
    if (slot_ >= 0 && names[slot_][0] != 0) {
        // Only the file this object made is removed: a name that has come
        // to lead elsewhere meanwhile is left as it is.
        struct stat made {}, named {};
        const int watched = kept_fd();
        if (watched < 0 || ::fstat(watched, &made) != 0 || ::lstat(names[slot_], &named) != 0 ||
            (made.st_dev == named.st_dev && made.st_ino == named.st_ino))
            ::unlink(names[slot_]);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The lock goes only once the name is gone or placed.
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
    locked_ = false;
    in_place_ = false;
    release_slot();
}

}  // namespace host
