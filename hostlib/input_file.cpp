/*
 * Turns a path into a checked descriptor and reads through it at explicit offsets. read_input runs
 * the whole sequence: the OpenInput constructor records the file's state, the size limit is
 * applied, read_fully_at fills the buffer, and the state is compared again at the end. Between
 * read_fully_at and its caller, errno tells a failed read from a file that ended early, so it has
 * to be looked at before another call can change it.
 */
#include "hostlib/input_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hostlib/text_format.h"

namespace dosfx {

std::string kind_of_file(host::FileKind kind) {
    switch (kind) {
        case host::FileKind::directory:
            return "a directory";
        case host::FileKind::fifo:
            return "a FIFO";
        case host::FileKind::device:
            return "a device";
        case host::FileKind::socket:
            return "a socket";
        default:
            return "something other than a regular file";
    }
}

std::string not_regular(host::FileKind kind) { return "not a regular file (" + kind_of_file(kind) + ")"; }

OpenInput::OpenInput(const std::string& path) {
    // O_NONBLOCK: the open itself never waits; it is switched off again
    // for the reads of a regular file, where it means nothing anyway.
    const int fd = host::open_without_waiting(path);
    if (fd < 0) {
        error_ = errno == ENOENT ? std::string("no such file")
                                 : std::string("cannot be read (") + std::strerror(errno) + ")";
        return;
    }
    if (!host::descriptor_state(fd, opened_)) {
        // The message is built before the close, which may overwrite errno.
        error_ = std::string("cannot be read (") + std::strerror(errno) + ")";
        ::close(fd);
        return;
    }
    if (opened_.kind != host::FileKind::regular_file) {
        error_ = not_regular(opened_.kind);
        ::close(fd);
        return;
    }
    host::reading_normally(fd);
    // Set only on full success: the refusals above close the descriptor themselves and leave fd_
    // at -1, so the destructor does not close it twice.
    fd_ = fd;
}

OpenInput::~OpenInput() {
    if (fd_ >= 0) ::close(fd_);
}

bool OpenInput::unchanged() const {
    host::FileState now;
    return fd_ >= 0 && host::descriptor_state(fd_, now) && now.size == opened_.size &&
           now.modified_ns == opened_.modified_ns;
}

bool read_fully_at(int fd, uint8_t* buffer, std::size_t size, uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const long long n = host::read_at(fd, buffer + done, size - done, offset + done);
        // A read that meets the end sets no errno, so a stale value would pass for a read error.
        if (n == 0) errno = 0;  // the file ended
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

uint64_t find_in_file(int fd, uint64_t from, uint64_t end, const uint8_t* pattern, std::size_t n) {
    if (n == 0) return from;
    // The extra n bytes keep the window longer than the pattern, so every full window moves the
    // search forward.
    std::vector<uint8_t> window((std::size_t(1) << 16) + n);
    // Testing at < end first keeps the unsigned end - at from wrapping.
    for (uint64_t at = from; at < end && end - at >= n;) {
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(window.size(), end - at));
        if (!read_fully_at(fd, window.data(), want, at)) return end;
        const auto last = window.begin() + static_cast<std::ptrdiff_t>(want);
        const auto found = std::search(window.begin(), last, pattern, pattern + n);
        if (found != last) return at + static_cast<uint64_t>(found - window.begin());
        if (want < window.size()) break;
        // The last n - 1 bytes are read again, for a match lying across two windows. With n = 21 a
        // window holds 65557 bytes and the search advances 65537.
        at += want - (n - 1);
    }
    return end;
}

std::optional<std::vector<uint8_t>> read_input(const std::string& path, uint64_t most,
                                               const std::function<std::string(uint64_t size)>& too_large,
                                               std::string& why) {
    const OpenInput input(path);
    if (input.fd() < 0) {
        why = input.error();
        return std::nullopt;
    }
    // Checked before the allocation below, whose size comes from the file.
    if (input.size() > most) {
        why = too_large(input.size());
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(input.size()));
    if (!read_fully_at(input.fd(), bytes.data(), bytes.size(), 0)) {
        why =
            errno != 0 ? std::string("cannot be read (") + std::strerror(errno) + ")" : std::string(changed_while_read);
        return std::nullopt;
    }
    // A byte behind the size it had says that it grew.
    uint8_t more;
    // A failed read here, being nonzero, also counts as a change. unchanged() adds the case of
    // bytes rewritten at the same size, seen by the modification time.
    if (host::read_at(input.fd(), &more, 1, bytes.size()) != 0 || !input.unchanged()) {
        why = changed_while_read;
        return std::nullopt;
    }
    return bytes;
}

}  // namespace dosfx
