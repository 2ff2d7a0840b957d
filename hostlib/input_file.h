// Files that dosfx reads: every input is opened without waiting (a FIFO
// opened for reading would wait for a writer, a device for its line),
// judged by what was opened, not by its name, and read only when it is a
// regular file.  What was opened is compared with itself after it has been
// read: a file whose size or modification time changed meanwhile was read
// in an unknown state, and is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_io.h"

namespace dosfx {

class OpenInput {
  public:
    // Opens path for reading.  fd() < 0 when it cannot be used, and error()
    // says why, without the path: "no such file", "not a regular file (a
    // FIFO)", "cannot be read (Permission denied)".
    explicit OpenInput(const std::string& path);
    ~OpenInput();
    OpenInput(const OpenInput&) = delete;
    OpenInput& operator=(const OpenInput&) = delete;

    int fd() const { return fd_; }
    const std::string& error() const { return error_; }
    uint64_t size() const { return opened_.size; }
    // Whether the file still has the size and modification time it had
    // when it was opened.
    bool unchanged() const;
    // How it stood when it was opened.
    const host::FileState& status() const { return opened_; }

  private:
    int fd_ = -1;
    host::FileState opened_;
    std::string error_;
};

// What a file that is not a regular one is: "a directory", "a FIFO", "a
// device", "a socket", or "something other than a regular file".
std::string kind_of_file(host::FileKind kind);
// What a refused input is, as a message without the path: "not a regular
// file (a directory)", and so on.
std::string not_regular(host::FileKind kind);

inline const char changed_while_read[] = "changed while it was being read";

// The whole of the regular file at path, when it has at most most bytes
// (checked before anything is read) and did not change while it was read.
// Nothing, with why set to a message without the path, otherwise; for a
// file above most, why is what too_large says of its size.
std::optional<std::vector<uint8_t>> read_input(const std::string& path, uint64_t most,
                                               const std::function<std::string(uint64_t size)>& too_large,
                                               std::string& why);

// Reads size bytes at offset through descriptor fd, whatever it takes;
// false when the file ends first or a read fails.
bool read_fully_at(int fd, uint8_t* buffer, std::size_t size, uint64_t offset);

// Where pattern[0..n) first lies wholly in [from, end) of the file, read
// a piece at a time; end when it is not there or cannot be read.
uint64_t find_in_file(int fd, uint64_t from, uint64_t end, const uint8_t* pattern, std::size_t n);

}  // namespace dosfx
