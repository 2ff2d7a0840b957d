/*
 * Gives the reading commands a path they can open and seek in, whatever FILE is. An ordinary name
 * passes through unchanged; for "-", standard input is first copied whole into a temporary file,
 * whose path is returned. On failure error is set and nothing is returned.
 */
#include "hostlib/reading/standard_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "hostlib/output/output_file.h"
#include "platform/host/host_io.h"

namespace dosfx {

namespace {

// The installer seeks with signed 32-bit offsets.
constexpr uint64_t largest_installer = 2147483647;

}  // namespace

std::optional<std::string> SpooledInput::spool(std::string& error) {
    if (host::is_terminal(0)) {
        error = "standard input is a terminal, not an installer file";
        return std::nullopt;
    }
    std::error_code ec;
    std::string directory = std::filesystem::temp_directory_path(ec).string();
    // On an error the library returns an empty path, so a directory is named here.
    if (ec) directory = "/tmp";
    if (!file_.create(directory + "/dosfx-stdin-XXXXXX", 0600)) {
        error = "standard input: cannot make a temporary file in " + directory + " (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    const int fd = file_.fd();
    std::vector<char> chunk(1 << 16);
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        // A signal that interrupts the read is no failure; the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("standard input cannot be read (") + std::strerror(errno) + ")";
            return std::nullopt;
        }
        if (n == 0) break;
        total += static_cast<uint64_t>(n);
        // Checked before writing, so the chunk that crosses the limit never reaches the file;
        // exactly 2,147,483,647 bytes still pass.
        if (total > largest_installer) {
            error = "standard input: larger than an installer can be (2,147,483,647 bytes)";
            return std::nullopt;
        }
        // write_fully returns the error number itself, 0 for success.
        if (const int failed =
                write_fully(fd, reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<std::size_t>(n));
            failed != 0) {
            error = "standard input: cannot write its temporary copy (" + std::string(std::strerror(failed)) + ")";
            return std::nullopt;
        }
    }
    return std::string(file_.path());
}

std::optional<std::string> input_path(const std::string& file, SpooledInput& spooled, std::string& error) {
    if (file != "-") return file;
    return spooled.spool(error);
}

}  // namespace dosfx
