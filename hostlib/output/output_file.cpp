#include "hostlib/output/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace dosfx {

namespace fs = std::filesystem;

namespace {

std::string kind_of(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (S_ISFIFO(st.st_mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a regular file";
    if (S_ISSOCK(st.st_mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

}  // namespace

std::string output_refusal(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Nothing there, or a link that leads nowhere: a rename replaces
        // the link itself.
        if (errno == ENOENT) return {};
        return std::string("cannot be examined (") + std::strerror(errno) + ")";
    }
    return S_ISREG(st.st_mode) ? std::string() : kind_of(st);
}

TemporaryOutput::TemporaryOutput(const std::string& output) : output_(output) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(output, ec);
    const fs::path target = ec ? fs::path(output) : absolute;
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string pattern = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    // As readable as any new file: the umask takes its share.
    if (!file_.create(pattern, 0666)) error_ = std::string("cannot be written (") + std::strerror(errno) + ")";
}

bool TemporaryOutput::place(bool replace, std::string& why) {
    if (file_.path()[0] == 0) {
        why = error_.empty() ? "cannot be written" : error_;
        return false;
    }
    // Looked at again just before the rename, which would replace a device
    // node or a FIFO as readily as a file.
    const std::string refusal = output_refusal(output_);
    if (!refusal.empty()) {
        why = refusal;
        file_.discard();
        return false;
    }
    if (!file_.place(output_, replace)) {
        why = errno == EEXIST ? std::string("already exists")
                              : std::string("cannot be written (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

}  // namespace dosfx
