// A file that appears whole or not at all: written under a temporary name
// in the directory of the name it is to take, and renamed there once it is
// complete (a rename is atomic within a directory).  Every file the host
// side writes goes this way: an installer that dosfx build makes, a PNG of
// dosfx preview, an archive of dosfx export, and each file dosfx extract
// writes through the host backend's staged creation.
//
// The temporary name is created exclusively (O_EXCL, O_NOFOLLOW), so
// nothing that sits there is ever opened.  It is removed on every failure,
// and also when a signal that can be caught ends the process: while a
// temporary file exists, handlers for those signals unlink it and then let
// the signal take its course.  SIGXFSZ is ignored meanwhile, so that a
// write beyond the file size limit (ulimit -f) fails with EFBIG and is
// reported like any other failed write.
#pragma once

#include <sys/types.h>

#include <ctime>

#include <string>

namespace host {

class TemporaryFile {
  public:
    TemporaryFile() = default;
    ~TemporaryFile() { discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Makes a new file named pattern, whose last six characters (XXXXXX)
    // become letters that no file there has yet, with mode (less the
    // umask).  False with errno set when it cannot be made; a file made
    // before and not yet placed is discarded first.
    bool create(const std::string& pattern, mode_t mode);
    // create for the file that is to become target (a path with a
    // directory): "NAME.dosfx-partial-XXXXXX" beside it, or
    // "dosfx-partial-XXXXXX" where NAME is too long for that
    // (host::partial_file_marker).  The file is locked (flock) until it
    // is placed or discarded, through a descriptor of its own that
    // outlasts take_fd's (or fd() itself, where it is never taken).
    bool create_beside(const std::string& target, mode_t mode);
    // A new file made at target itself (O_EXCL, O_NOFOLLOW: only where
    // nothing is), for a caller that has seen the name free: no rename is
    // needed to place it.  While it is written it has the mode
    // host::in_place_partial_mode and is locked (flock), and it is
    // removed on failure and on a signal as a temporary file is; place
    // gives it mode.  False with errno set (EEXIST where something is).
    // With refuse_links, no directory on the way to it may be a symbolic
    // link either (ELOOP; ENOSYS where the host cannot check that).
    bool create_in_place(const std::string& target, mode_t mode, bool refuse_links = false);
    // The descriptor, -1 once none; take_fd hands it over (this object no
    // longer closes it).  A caller may also write through fd() and leave
    // it to this object, which closes it when the file is settled.
    int fd() const { return fd_; }
    int take_fd();
    // The temporary name, "" when there is no file.
    const char* path() const;

    // Renames the file to target.  With replace, what is there is replaced
    // as a name, never written through; without it, the file is placed
    // only where nothing is, even if something appeared since the caller
    // looked (EEXIST).  False with errno set when it cannot be placed; the
    // temporary file is gone either way.
    bool place(const std::string& target, bool replace);
    // Closes (unless handed over) and removes the file, if there is one.
    void discard();
    // Sets the file's modification time while it is not yet placed.
    bool stamp(std::time_t modified) const;

  private:
    // For a new file of name (a pattern or a name; ENAMETOOLONG where it
    // cannot be one): discards a file made before, takes a name slot and
    // holds the signal handlers (EMFILE when every slot is taken);
    // release_slot gives both back.
    bool claim_slot(const std::string& name);
    void release_slot();
    // Each host: makes the file exclusively under name_or_pattern (with
    // letters, its last six characters replaced until a new name is
    // found; with refuse_links, through no symbolic link on the way);
    // locks the file made; gives the lock a handle of its own before fd_
    // is handed over, where it has none; renames it to target (errno on
    // failure).
    bool open_watched(const std::string& name_or_pattern, bool letters, mode_t mode, bool refuse_links = false);
    void lock();
    void lock_apart();
    bool move_into_place(const std::string& target, bool replace);
    // POSIX: the descriptor that outlasts take_fd, the lock's or fd_.
    int kept_fd() const;

    int fd_ = -1;
    int lock_fd_ = -1;       // holds the lock once fd_ is handed over (on Windows, always)
    bool locked_ = false;    // the file is locked until it is settled
    int slot_ = -1;          // the name buffer the signal handlers watch
    bool in_place_ = false;  // made at its name (create_in_place)
    mode_t final_mode_ = 0;
};

// rename(2) that refuses a name already taken (EEXIST); errno says why
// not.  On a file system without the exclusive rename, a hard link
// refuses an existing name just as well.
bool rename_exclusively(const char* from, const char* to);

// Keeps the signal handlers installed across many temporary files (the
// files of one extraction) instead of installing them for each; calls
// pair with release_signal_handlers.
void hold_signal_handlers();
void release_signal_handlers();

}  // namespace host
