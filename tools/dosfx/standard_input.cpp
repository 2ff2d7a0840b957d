/*
 * Turns the file argument "-" into a real path by copying standard input to a temporary file;
 * other arguments pass through unchanged. The SpooledInput object owns the copy and its destructor
 * deletes it, so it must outlive every use of the returned path. The name is also held in one
 * static buffer for signal cleanup, so only one spooled file can be live at a time.
 */
#include "tools/dosfx/standard_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/dosfx/output_file.h"

namespace dosfx {

namespace {

// The installer seeks with signed 32-bit offsets.
constexpr uint64_t largest_installer = 2147483647;

// The name that the signal handlers remove; it must outlive every use.
char spooled_name[4096];

// A write may take only part of the bytes, so this loops until all are out and retries when a
// signal interrupts.
bool write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// An empty path_ means no file was made. The name is withdrawn from signal cleanup before the
// buffer is cleared.
SpooledInput::~SpooledInput() {
    if (path_.empty()) return;
    forget_on_signal(spooled_name);
    ::unlink(path_.c_str());
    spooled_name[0] = 0;
}

std::optional<std::string> SpooledInput::spool(std::string& error) {
    if (::isatty(STDIN_FILENO)) {
        error = "standard input is a terminal, not an installer file";
        return std::nullopt;
    }
    std::error_code ec;
    std::string directory = std::filesystem::temp_directory_path(ec).string();
    if (ec) directory = "/tmp";
    std::string name = directory + "/dosfx-stdin-XXXXXX";
    // Equality is refused too, because the terminating zero needs a byte: the longest name is
    // 4,095 characters.
    if (name.size() >= sizeof spooled_name) {
        error = "standard input: the temporary directory's name is too long";
        return std::nullopt;
    }
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    // mkstemp writes the chosen name over the X's, hence the mutable, zero-terminated buffer.
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        error = "standard input: cannot make a temporary file in " + directory + " (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    // Set before any reading, so the error returns below leave the partial file to the destructor.
    path_ = buffer.data();
    std::memcpy(spooled_name, buffer.data(), buffer.size());
    remove_on_signal(spooled_name);

    std::vector<char> chunk(1 << 16);
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("standard input cannot be read (") + std::strerror(errno) + ")";
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        total += static_cast<uint64_t>(n);
        // Tested before writing, so the copy never exceeds the limit; exactly 2,147,483,647 bytes
        // still pass.
        if (total > largest_installer) {
            error = "standard input: larger than an installer can be (2,147,483,647 bytes)";
            ::close(fd);
            return std::nullopt;
        }
        if (!write_all(fd, chunk.data(), static_cast<std::size_t>(n))) {
            error = "standard input: cannot write its temporary copy (" + std::string(std::strerror(errno)) + ")";
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return path_;
}

std::optional<std::string> input_path(const std::string& file, SpooledInput& spooled, std::string& error) {
    if (file != "-") return file;
    return spooled.spool(error);
}

}  // namespace dosfx
