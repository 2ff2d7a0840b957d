#include "hostlib/building/archive_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <utility>

#include "hostlib/exit_status.h"
#include "hostlib/input_file.h"
#include "hostlib/output/output_file.h"
#include "hostlib/shown_name.h"
#include "hostlib/text_format.h"
#include "installer/archive.h"
#include "installer/folder_walk.h"
#include "platform/host/host_io.h"
#include "unpack/fast_decoder.h"

namespace dosfx {

namespace {

constexpr uint64_t largest_installer = 2147483647;    // the installer seeks with signed 32-bit offsets
constexpr uint64_t largest_file = 0xFFFFFFFFull - 4;  // the length field and the stream fit a 32-bit packed size

struct WriteFailure {
    int error;
};

// Buffered writes to the installer file, and patches of what was written
// (the records, once their files are packed).
class OutputFile {
  public:
    explicit OutputFile(int fd) : fd_(fd) { buffer_.reserve(capacity); }
    uint64_t offset() const { return flushed_ + buffer_.size(); }
    // The bytes before this offset are in the file.
    uint64_t flushed() const { return flushed_; }
    std::size_t held() const { return buffer_.size(); }
    void put(const uint8_t* bytes, std::size_t size) {
        if (buffer_.size() + size > capacity) flush();
        if (size >= capacity) {
            write_out(bytes, size);
            flushed_ += size;
            return;
        }
        buffer_.insert(buffer_.end(), bytes, bytes + size);
    }
    void patch(uint64_t at, const uint8_t* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            if (at + i >= flushed_) {
                buffer_[static_cast<std::size_t>(at + i - flushed_)] = bytes[i];
                continue;
            }
            if (host::write_at(fd_, bytes + i, 1, at + i) != 1) throw WriteFailure{errno};
        }
    }
    void flush() {
        write_out(buffer_.data(), buffer_.size());
        flushed_ += buffer_.size();
        buffer_.clear();
    }

  private:
    static constexpr std::size_t capacity = std::size_t(1) << 20;
    void write_out(const uint8_t* bytes, std::size_t size) {
        if (const int error = write_fully(fd_, bytes, size); error != 0) throw WriteFailure{error};
    }

    int fd_;
    uint64_t flushed_ = 0;
    std::vector<uint8_t> buffer_;
};

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

EntryRefusal too_large(const ArchiveInput& file) {
    return {file.path + ": the installer would grow past " + thousands(largest_installer) +
                " bytes with it; the installer seeks through its file with signed 32-bit offsets",
            exit_entry_failed};
}

EntryRefusal unreadable(const ArchiveInput& file, int error) {
    return {shown(file.path) + ": cannot be read (" + std::strerror(error) + ")", exit_entry_failed};
}

// A file read from its path: a regular file, opened without waiting, that
// must end where it ended when it was opened and keep its modification
// time; one that shrinks, grows or is rewritten while it is read would go
// in half old and half new.
class PlainFile : public EntrySource {
  public:
    explicit PlainFile(const ArchiveInput& file) : file_(file), input_(file.path) {
        if (input_.fd() < 0) throw EntryRefusal{shown(file_.path) + ": " + input_.error(), exit_entry_failed};
    }
    std::size_t read(uint8_t* buffer, std::size_t size) override {
        ssize_t n;
        do n = ::read(input_.fd(), buffer, size);
        while (n < 0 && errno == EINTR);
        if (n < 0) throw unreadable(file_, errno);
        done_ += static_cast<uint64_t>(n);
        if ((n == 0 && done_ != input_.size()) || done_ > input_.size() || (n == 0 && !input_.unchanged()))
            throw EntryRefusal{shown(file_.path) + ": " + changed_while_read, exit_entry_failed};
        return static_cast<std::size_t>(n);
    }

  private:
    const ArchiveInput& file_;
    OpenInput input_;
    uint64_t done_ = 0;
};

std::unique_ptr<EntrySource> open_entry(const ArchiveInput& file) {
    return file.open ? file.open() : std::make_unique<PlainFile>(file);
}

}  // namespace

ArchiveWriteResult write_archive(int fd, const std::vector<uint8_t>& image, const uint8_t (&header)[12],
                                 std::vector<ArchiveInput>& files, lh5::Level level,
                                 const std::function<void(uint64_t in, const ArchiveInput* finished)>& progress,
                                 const std::function<void(const ArchiveInput& entry)>& in_file) {
    ArchiveWriteResult result;
    OutputFile out(fd);
    // The entries complete but not yet handed to in_file, oldest first,
    // each with the offset where its bytes end.
    std::deque<std::pair<std::size_t, uint64_t>> complete;
    const auto hand_over = [&] {
        for (; !complete.empty() && complete.front().second <= out.flushed(); complete.pop_front())
            in_file(files[complete.front().first]);
    };
    std::unique_ptr<EntrySource> in;  // the entry being read
    std::size_t in_index = 0;
    std::size_t started = 0;     // files whose record is placed
    uint64_t record_offset = 0;  // that of the last placed file
    uint64_t stream_bytes = 0;   // of the file being written
    try {
        out.put(image.data(), image.size());
        out.put(header, sizeof header);

        lh5::StreamIo io;
        io.read = [&](std::size_t i, uint8_t* buffer, std::size_t size) -> std::size_t {
            ArchiveInput& file = files[i];
            // A stored stream is copied when it is due: to the encoder the
            // entry is empty, as a folder is.
            if (file.stored || file.tree_kind == tree_kind_folder) return 0;
            if (!in || in_index != i) {
                in.reset();
                in_index = i;
                file.size = 0;
                file.crc = 0;
                in = open_entry(file);
            }
            const std::size_t n = in->read(buffer, size);
            if (n == 0) {
                in.reset();
                return 0;
            }
            file.size += n;
            if (file.size > largest_file)
                throw EntryRefusal{file.path + ": grew past " + thousands(largest_file) +
                                       " bytes while being read; a file of an installer has at most " +
                                       thousands(largest_file),
                                   exit_entry_failed};
            // The host decoder's CRC (folded with carry-less products where
            // the processor has them): the same value as the installer's
            // byte-at-a-time table, some twenty times faster.
            for (std::size_t at = 0; at < n; at += 32768)
                file.crc = fast_crc16_update(file.crc, buffer + at,
                                             static_cast<uint16_t>(std::min<std::size_t>(32768, n - at)));
            return n;
        };
        // The record goes in front of the stream when the stream begins;
        // its sizes and CRC are filled in when it ends.
        const auto start = [&](std::size_t i) {
            if (started > i) return;
            started = i + 1;
            record_offset = out.offset();
            // A folder's record has no packed data, not even its length.
            const uint8_t blank[sizeof(ArchiveEntry) + 4] = {};
            out.put(blank, files[i].tree_kind == tree_kind_folder ? sizeof(ArchiveEntry) : sizeof blank);
            files[i].data_offset = static_cast<uint32_t>(record_offset + sizeof(ArchiveEntry));
            stream_bytes = 0;
        };
        io.write = [&](std::size_t i, const uint8_t* bytes, std::size_t size) {
            start(i);
            if (files[i].tree_kind == tree_kind_folder) return;
            out.put(bytes, size);
            stream_bytes += size;
            if (out.offset() + archive_trailer_size > largest_installer) throw too_large(files[i]);
        };
        io.end = [&](std::size_t i) {
            start(i);
            ArchiveInput& file = files[i];
            if (file.stored) {
                std::unique_ptr<EntrySource> stream = open_entry(file);
                std::vector<uint8_t> piece(std::size_t(1) << 16);
                for (std::size_t n; (n = stream->read(piece.data(), piece.size())) != 0;) {
                    out.put(piece.data(), n);
                    stream_bytes += n;
                    if (out.offset() + archive_trailer_size > largest_installer) throw too_large(file);
                }
            }
            if (out.offset() + archive_trailer_size > largest_installer) throw too_large(file);
            ArchiveEntry entry{};
            if (file.tree_kind == tree_kind_folder) {
                file.packed_size = 0;
                file.size = 0;
                file.crc = 0;
                entry.name[0] = tree_marker;
                std::memcpy(entry.name + 1, file.dos_name.data(),
                            std::min(file.dos_name.size(), sizeof entry.name - 1));
                entry.reserved[0] = tree_kind_folder;
                entry.reserved[1] = file.level;
                entry.file_time = file.dos_time;
                entry.file_date = file.dos_date;
                out.patch(record_offset, reinterpret_cast<const uint8_t*>(&entry), sizeof entry);
                if (progress) progress(0, &file);
                return;
            }
            file.packed_size = static_cast<uint32_t>(4 + stream_bytes);
            if (file.tree_kind == tree_kind_file) {
                entry.name[0] = tree_marker;
                std::memcpy(entry.name + 1, file.dos_name.data(),
                            std::min(file.dos_name.size(), sizeof entry.name - 1));
                entry.reserved[0] = tree_kind_file;
                entry.reserved[1] = file.level;
            } else {
                std::memcpy(entry.name, file.dos_name.data(), std::min(file.dos_name.size(), sizeof entry.name - 1));
            }
            entry.file_time = file.dos_time;
            entry.file_date = file.dos_date;
            entry.original_size = static_cast<uint32_t>(file.size);
            entry.packed_size = file.packed_size;
            entry.crc16 = file.crc;
            uint8_t record[sizeof(ArchiveEntry) + 4];
            std::memcpy(record, &entry, sizeof entry);
            put32(record + sizeof entry, static_cast<uint32_t>(file.size));
            out.patch(record_offset, record, sizeof record);
            result.packed_total += file.packed_size;
            if (progress) progress(file.stored ? file.size : 0, &file);
            if (in_file) {
                complete.emplace_back(i, out.offset());
                if (out.held() >= 65536) out.flush();
                hand_over();
            }
        };
        io.progress = [&](std::size_t, uint64_t bytes) {
            if (progress) progress(bytes, nullptr);
        };
        lh5::encode_streams(files.size(), level, 0, io);

        uint8_t trailer[2] = {static_cast<uint8_t>(files.size()), static_cast<uint8_t>(files.size() >> 8)};
        out.put(trailer, sizeof trailer);
        out.flush();
        if (in_file) hand_over();
        result.installer_size = out.offset();
    } catch (const EntryRefusal& r) {
        result.error = r.message;
        result.refused = true;
        result.status = r.status;
    } catch (const WriteFailure& w) {
        result.error = std::string("cannot be written (") + std::strerror(w.error) + ")";
        result.status = exit_write_failed;
    } catch (const std::bad_alloc&) {
        result.error = "out of memory";
        result.status = exit_no_memory;
    }
    return result;
}

}  // namespace dosfx
