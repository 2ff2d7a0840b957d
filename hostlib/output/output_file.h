// Files that dosfx writes: an output is a regular file or nothing, and it
// appears whole or not at all.  Each is written through a temporary file
// beside it (platform/host/common/temporary_file.h, which every file the
// host side writes goes through), renamed into place once complete; these
// are the messages and checks of the commands around it.
#pragma once

#include <string>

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

}  // namespace dosfx
