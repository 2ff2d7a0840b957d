// The Linux calls that the host side uses and emscripten's C library does
// not offer, given the meaning they have there.  The page's file system is
// the memory one of emscripten, in one thread: nothing else changes it
// between a look and an act.

#include "platform/web/missing_calls.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

}  // extern "C"
