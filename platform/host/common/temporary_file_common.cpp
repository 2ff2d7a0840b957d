// The part of host::TemporaryFile (temporary_file.h) that every host
// shares: the name slots, the name of a partial file, handing over the
// descriptor and the steps of placing.  temporary_file.cpp holds the POSIX
// rest, platform/windows/common/temporary_file_windows.cpp the Windows one.

#include <cerrno>
#include <ctime>

#include "platform/host/common/temporary_file.h"
#include "platform/host/common/temporary_slots.h"
#include "platform/host/host_platform.h"

namespace host {

namespace detail {

std::array<std::atomic<bool>, temporary_slot_count> temporary_slot_in_use{};
char temporary_names[temporary_slot_count][temporary_name_size];

void fill_letters(char* letters) {
    static uint64_t sequence = process_number() * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(std::time(nullptr));
    uint64_t bits = (sequence += 0x9E3779B97F4A7C15u) * 0xBF58476D1CE4E5B9u;
    for (int i = 0; i < 6; ++i, bits >>= 6)
        letters[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"[bits & 63];
}

}  // namespace detail

namespace {

// The longest name a directory entry may have: NAME_MAX of Linux, and of
// NTFS in UTF-16 units (the bytes of UTF-8 are never fewer).
constexpr std::size_t longest_name = 255;

}  // namespace

bool TemporaryFile::claim_slot(const std::string& name) {
    discard();
    if (name.size() < 6 || name.size() >= detail::temporary_name_size) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (std::size_t i = 0; i < detail::temporary_slot_count && slot_ < 0; ++i) {
        bool expected = false;
        if (detail::temporary_slot_in_use[i].compare_exchange_strong(expected, true)) slot_ = static_cast<int>(i);
    }
    if (slot_ < 0) {
        errno = EMFILE;
        return false;
    }
    hold_signal_handlers();
    return true;
}

void TemporaryFile::release_slot() {
    if (slot_ < 0) return;
    detail::temporary_names[slot_][0] = 0;
    detail::temporary_slot_in_use[static_cast<std::size_t>(slot_)].store(false);
    slot_ = -1;
    release_signal_handlers();
}

bool TemporaryFile::create(const std::string& pattern, mode_t mode) { return open_watched(pattern, true, mode); }

bool TemporaryFile::create_beside(const std::string& target, mode_t mode) {
    const size_t slash = detail::last_separator(target);
    if (slash == std::string::npos) {
        errno = ENOENT;
        return false;
    }
    // Named for the file it becomes, so that one left behind says what it is.
    std::string name = target.substr(slash + 1) + ".";
    if (name.size() + sizeof partial_file_marker + 6 > longest_name) name.clear();
    if (!create(target.substr(0, slash) + "/" + name + partial_file_marker + "XXXXXX", mode)) return false;
    lock();
    return true;
}

int TemporaryFile::take_fd() {
    if (fd_ >= 0) lock_apart();
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

const char* TemporaryFile::path() const { return slot_ < 0 ? "" : detail::temporary_names[slot_]; }

bool TemporaryFile::place(const std::string& target, bool replace) {
    if (slot_ < 0 || detail::temporary_names[slot_][0] == 0) {
        errno = ENOENT;
        return false;
    }
    const bool placed = move_into_place(target, replace);
    const int why = errno;
    // Placed, the name is no longer a temporary one: nothing to remove.
    if (placed) detail::temporary_names[slot_][0] = 0;
    discard();
    errno = why;
    return placed;
}

}  // namespace host
