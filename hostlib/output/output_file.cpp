/*
 * Settles whether a path can take an output, carries a temporary file from creation to its final
 * name, and clears away what interrupted runs left. A TemporaryOutput is created beside its
 * target, its owner writes through the descriptor, and place then runs output_refusal again before
 * the rename. Failures come back as text without the path, built from errno right after the call
 * that failed.
 */
#include "hostlib/output/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "hostlib/input_file.h"
#include "platform/host/host_io.h"
#include "platform/host/host_platform.h"

namespace dosfx {

namespace fs = std::filesystem;

std::string output_refusal(const std::string& path) {
    if (std::string refusal = host::name_refusal(path); !refusal.empty()) return refusal;
    // An absent result covers both an empty place and a failed look, and errno alone tells them
    // apart. It is cleared so that an ENOENT left by an earlier call is not taken for this one's.
    errno = 0;
    const host::FileKind kind = host::file_kind(path, true);
    if (kind == host::FileKind::absent) {
        // Nothing there, or a link that leads nowhere: a rename replaces
        // the link itself.
        if (errno == ENOENT) return {};
        return std::string("cannot be examined (") + std::strerror(errno) + ")";
    }
    if (kind == host::FileKind::regular_file) return {};
    if (kind == host::FileKind::directory) return "is a directory";
    return "is " + kind_of_file(kind) + ", not a regular file";
}

TemporaryOutput::TemporaryOutput(const std::string& output) : output_(output) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(host::fs_path(output), ec);
    // A bare name gets its directory from the current one. If that cannot be found, the path stays
    // as given and the line below falls back to ".".
    const fs::path target = ec ? host::fs_path(output) : absolute;
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // As readable as any new file: the umask takes its share.
    if (!file_.create_beside(host::utf8_path(directory / target.filename()), 0666))
        error_ = std::string("cannot be written (") + std::strerror(errno) + ")";
}

bool TemporaryOutput::place(bool replace, std::string& why) {
    // An empty path means that creation failed, so a caller that did not check fd() gets the
    // constructor's reason here.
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

namespace {

// NAME.dosfx-partial-XXXXXX or dosfx-partial-XXXXXX.
bool partial_file_name(const std::string& name) {
    const std::size_t marker = sizeof host::partial_file_marker - 1;
    if (name.size() < marker + 6) return false;
    // The size check above keeps this subtraction from wrapping. For "A.EXE.dosfx-partial-Ab12Cd",
    // 26 - 6 - 14 gives 6: the marker starts there and the character before it is the dot.
    const std::size_t at = name.size() - 6 - marker;
    return name.compare(at, marker, host::partial_file_marker) == 0 && (at == 0 || name[at - 1] == '.');
}

// .dosfx-XXXXXX, as earlier versions named the files they extracted.
bool earlier_partial_file_name(const std::string& name) {
    return name.size() == 13 && name.compare(0, 7, ".dosfx-") == 0;
}

}  // namespace

bool remove_abandoned_in_place_file(const std::string& path) {
    return host::remove_if_abandoned_in_place(path, host::in_place_partial_mode);
}

AbandonedFiles remove_abandoned_partial_files(const std::string& directory) {
    AbandonedFiles found;
    // Taken once before the walk, so a file written to during the walk counts as too young.
    const std::time_t now = std::time(nullptr);
    host::each_regular_file(directory, [&](const std::string& name, const host::FileState& state, bool own) {
        const std::string path = host::display_join(directory, name);
        if (earlier_partial_file_name(name)) {
            found.unsure.push_back(path);
            return;
        }
        // A modification time in the future gives a negative age, which spares the file too.
        if (!partial_file_name(name) || !own || now - host::seconds_of(state.modified_ns) < 2) return;
        if (host::remove_if_unheld(directory, name, state)) found.removed.push_back(path);
    });
    return found;
}

int write_fully(int fd, const uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        // An interrupted write took nothing, so the same bytes are offered again.
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes must end the loop, which would otherwise spin without progress.
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace dosfx
