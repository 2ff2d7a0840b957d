// The Linux calls that the host side uses and emscripten's C library does
// not offer (it declares some of them), with the meaning they have there.
// The page's file system is the memory one of emscripten, in one thread:
// nothing else changes it between a look and an act.

#include "platform/web/missing_calls.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {

// renameat2 with RENAME_NOREPLACE: refuses a name that is taken.  With no
// other writer, a look before the rename is as good as the atomic check.
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    if (flags & ~RENAME_NOREPLACE) {
        errno = EINVAL;
        return -1;
    }
    struct stat taken;
    if ((flags & RENAME_NOREPLACE) && ::fstatat(to_dir, to, &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(from_dir, from, to_dir, to);
}

// No inotify: the drives' listings are read anew each time.  Nothing else
// changes the memory file system, so they are never stale either.
int inotify_init1(int) {
    errno = ENOSYS;
    return -1;
}
int inotify_add_watch(int, const char*, uint32_t) {
    errno = ENOSYS;
    return -1;
}
int inotify_rm_watch(int, int) {
    errno = ENOSYS;
    return -1;
}

// No affinity: the encoder then asks hardware_concurrency(), which is 1
// here, so it packs in the calling thread.  CPU_COUNT still needs its
// counter, as the C library would define it: the bits set in the mask.
int sched_getaffinity(pid_t, size_t, cpu_set_t*) {
    errno = ENOSYS;
    return -1;
}
int __sched_cpucount(size_t size, const cpu_set_t* set) {
    int count = 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(set);
    for (size_t i = 0; i < size; ++i)
        for (unsigned char b = bytes[i]; b != 0; b &= static_cast<unsigned char>(b - 1)) ++count;
    return count;
}

}  // extern "C"
