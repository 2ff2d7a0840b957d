// The host tool's services that read the same on every host (host_io.h),
// built on the ones each host has its own form of.

#include <unistd.h>

#include <cerrno>

#include "platform/host/host_io.h"

namespace host {

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
    const int fd = open_for_reading(path);
    if (fd < 0) return false;
    if (descriptor_kind(fd) == FileKind::directory) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    bytes.clear();
    uint8_t buffer[65536];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int why = errno;
            ::close(fd);
            errno = why;
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

bool same_state(const FileState& a, const FileState& b) {
    return a.kind == b.kind && a.size == b.size && a.modified_ns == b.modified_ns && a.device == b.device &&
           a.file == b.file;
}

}  // namespace host
