// An installer read from standard input ("-" as FILE).  The walk seeks,
// and a pipe cannot, so the bytes go to a temporary file first, which is
// removed again when the command ends (or a signal ends it).
#pragma once

#include <optional>
#include <string>

#include "platform/host/common/temporary_file.h"

namespace dosfx {

class SpooledInput {
  public:
    SpooledInput() = default;
    SpooledInput(const SpooledInput&) = delete;
    SpooledInput& operator=(const SpooledInput&) = delete;

    // Copies standard input into a new temporary file and gives its path;
    // nothing, with error set, when standard input is a terminal, cannot
    // be read, is larger than an installer can be (2,147,483,647 bytes)
    // or the temporary file cannot be written.
    std::optional<std::string> spool(std::string& error);

  private:
    // Never placed: removed when this goes, and by the signal handlers.
    host::TemporaryFile file_;
};

// The installer file that a reading command opens: FILE itself, or for
// "-" standard input through spooled.
std::optional<std::string> input_path(const std::string& file, SpooledInput& spooled, std::string& error);

// How messages name FILE.
inline std::string input_name(const std::string& file) { return file == "-" ? "standard input" : file; }

}  // namespace dosfx
