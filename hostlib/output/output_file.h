// Files that dosfx writes: an output is a regular file or nothing, and it
// appears whole or not at all.  Each is written through a temporary file
// beside it ("NAME.dosfx-partial-XXXXXX", see host::partial_file_marker),
// renamed into place once complete: platform/host/common/temporary_file.h,
// which every file the host side writes goes through, creates it
// exclusively, locks it, and removes it on every failure and on a signal.
// These are the messages and checks of the commands around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/common/temporary_file.h"

namespace dosfx {

// Why path cannot be an output, or an empty text when it can: nothing is
// there, or a regular file (or a link to one; replacing it is the caller's
// concern).  A directory, a FIFO, a device or a socket is refused, --force
// or not.
std::string output_refusal(const std::string& path);

class TemporaryOutput {
  public:
    // Creates the temporary file beside output (".NAME.XXXXXX"); fd() < 0
    // and error() says why ("cannot be written (...)") when it cannot be
    // made.
    explicit TemporaryOutput(const std::string& output);
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    int fd() const { return file_.fd(); }
    // Hands the descriptor over (to fdopen): this object no longer closes it.
    int take_fd() { return file_.take_fd(); }
    std::string path() const { return file_.path(); }
    const std::string& error() const { return error_; }

    // Puts the file in place as output.  With replace an existing regular
    // file is replaced; without it the file is placed only where nothing
    // is, even if something appeared since the caller looked.  Refused, and
    // the temporary file removed, when what is at output now is not a
    // regular file.  False with why: "already exists" or a reason.
    bool place(bool replace, std::string& why);

  private:
    std::string output_;
    std::string error_;
    host::TemporaryFile file_;
};

// Partial files (host::partial_file_marker) in directory that a process
// of dosfx left when it ended unawares: no process holds their lock, and
// nothing has written to them for two seconds (so that one that its writer
// has just created, and not yet locked, is spared).  Each is removed and
// named in removed; a file named as an earlier dosfx named them
// (".dosfx-XXXXXX", hidden and never locked) is only named, in unsure.
struct AbandonedFiles {
    std::vector<std::string> removed;
    std::vector<std::string> unsure;
};
AbandonedFiles remove_abandoned_partial_files(const std::string& directory);
// The same for a file that was being written in place (at the name it
// takes, host::in_place_partial_mode) at path: removed when it still has
// that mode, one link and its owner is this user, no process holds its
// lock and nothing has written to it for two seconds.  True when removed.
bool remove_abandoned_in_place_file(const std::string& path);

// Writes all size bytes to fd: 0, or the errno of the write that failed
// (ENOSPC for one that wrote nothing).
int write_fully(int fd, const uint8_t* bytes, std::size_t size);

}  // namespace dosfx
