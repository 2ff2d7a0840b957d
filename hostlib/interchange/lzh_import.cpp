// dosfx build --import: the members of an LHA archive as an installer's
// files.  liblhasa reads the headers (levels 0 to 3) and decodes every
// method; the bytes it gives are checked against the member's CRC-16.  A
// -lh5- member keeps its stream as stored, which the installer reads as it
// stands, so it is not packed again.
//
// The archive is read twice, one piece at a time, and never held: first
// to check every member before anything is written, then, as the build
// reaches each member, to copy its stream or to decode it again for the
// encoder.

#include <fcntl.h>
#include <lha_reader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>

#include "hostlib/exit_status.h"
#include "hostlib/input_file.h"
#include "hostlib/interchange/lzh_archive.h"
#include "hostlib/shown_name.h"
#include "hostlib/text_format.h"
#include "platform/host/host_io.h"
#include "platform/host/host_platform.h"
#include "unpack/block_decoder.h"
#include "unpack/extract.h"
#include "unpack/packed_input.h"

namespace dosfx {

namespace {

// The archive file open for liblhasa, through a stream of our own: reads
// go through the descriptor's position, and a skip past the end fails.
struct ArchiveFile {
    std::unique_ptr<OpenInput> input;
    int fd = -1;
    uint64_t size = 0;
    std::unique_ptr<LHAInputStream, void (*)(LHAInputStream*)> stream{nullptr, lha_input_stream_free};
    std::unique_ptr<LHAReader, void (*)(LHAReader*)> reader{nullptr, lha_reader_free};
    int number = 0;  // the member the reader stands at, from 1
    uint8_t buffer[1 << 16];
    std::size_t at = 0, held = 0;  // buffer[at..held) is read from the file, not yet by liblhasa

    ArchiveFile() = default;
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    ~ArchiveFile() {
        reader.reset();
        stream.reset();
    }

    // False with error set when the file cannot be opened as one.
    bool open(const std::string& path, std::string& error) {
        input = std::make_unique<OpenInput>(path);
        if (input->fd() < 0) {
            error = input->error();
            return false;
        }
        fd = input->fd();
        size = input->size();
        return true;
    }
    // False: out of memory.
    bool start_reading() {
        at = held = 0;
        stream.reset(lha_input_stream_new(&stream_type, this));
        reader.reset(stream ? lha_reader_new(stream.get()) : nullptr);
        number = 0;
        return reader != nullptr;
    }
    LHAFileHeader* next() {
        LHAFileHeader* header = lha_reader_next_file(reader.get());
        if (header != nullptr) ++number;
        return header;
    }

    // liblhasa reads a few bytes at a time: the reads go through a buffer.
    // A read gives all the bytes asked for unless the file ends, as a
    // plain file's read does.
    static int read_stream(void* handle, void* buffer, size_t length) {
        auto* file = static_cast<ArchiveFile*>(handle);
        auto* out = static_cast<uint8_t*>(buffer);
        length = std::min<size_t>(length, INT_MAX);
        std::size_t done = 0;
        while (done < length) {
            if (file->at == file->held) {
                const int n = length - done >= sizeof file->buffer
                                  ? read_some(file->fd, out + done, length - done)
                                  : read_some(file->fd, file->buffer, sizeof file->buffer);
                if (n < 0) return done > 0 ? static_cast<int>(done) : -1;
                if (n == 0) break;
                if (length - done >= sizeof file->buffer) {
                    done += static_cast<std::size_t>(n);
                    continue;
                }
                file->at = 0;
                file->held = static_cast<std::size_t>(n);
            }
            const std::size_t n = std::min(length - done, file->held - file->at);
            std::memcpy(out + done, file->buffer + file->at, n);
            file->at += n;
            done += n;
        }
        return static_cast<int>(done);
    }
    static int skip_stream(void* handle, size_t length) {
        auto* file = static_cast<ArchiveFile*>(handle);
        if (length <= file->held - file->at) {
            file->at += length;
            return 1;
        }
        length -= file->held - file->at;
        file->at = file->held = 0;
        const off_t at = ::lseek(file->fd, 0, SEEK_CUR);
        if (at < 0 || length > file->size - std::min<uint64_t>(file->size, static_cast<uint64_t>(at))) return 0;
        return ::lseek(file->fd, static_cast<off_t>(length), SEEK_CUR) >= 0 ? 1 : 0;
    }
    static int read_some(int fd, uint8_t* buffer, std::size_t length) {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, length);
            if (n < 0 && errno == EINTR) continue;
            return n < 0 ? -1 : static_cast<int>(n);
        }
    }
    static void close_stream(void*) {}
    static constexpr LHAInputStreamType stream_type = {read_stream, skip_stream, close_stream};
};

// The methods liblhasa decodes that carry a file's bytes.
const std::set<std::string> readable_methods = {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-",
                                                "-lh7-", "-lzs-", "-lz4-", "-lz5-"};

uint16_t crc_update(uint16_t crc, const uint8_t* bytes, std::size_t size) {
    for (std::size_t at = 0; at < size; at += 32768)
        crc = crc16_update(crc, bytes + at, static_cast<uint16_t>(std::min<std::size_t>(32768, size - at)));
    return crc;
}

// Where a checked member lies in its archive, to be read again.
struct MemberPlace {
    int number;           // from 1
    uint64_t data_start;  // its packed data
    uint64_t packed_size;
};

// The archive as the build reads it again, shared by its members' sources
// and opened with the first of them.
struct Rereading {
    std::string path;
    host::FileState checked;  // the archive as the check of its members found it
    std::unique_ptr<ArchiveFile> file;

    EntryRefusal failure(const std::string& why) const { return {shown(path) + ": " + why, exit_bad_file}; }
    ArchiveFile& opened() {
        if (!file) {
            auto fresh = std::make_unique<ArchiveFile>();
            std::string why;
            if (!fresh->open(path, why)) throw failure(why);
            const host::FileState now = fresh->input->status();
            if (now.size != checked.size || now.modified_ns != checked.modified_ns)
                throw failure("changed while the installer was being built");
            file = std::move(fresh);
        }
        return *file;
    }
    // The reader standing at member `number`'s data.
    LHAReader* reader_at(const ImportedMember& member, int number) {
        ArchiveFile& f = opened();
        if (!f.reader || f.number >= number) {
            if (::lseek(f.fd, 0, SEEK_SET) != 0)
                throw failure(std::string("cannot be read (") + std::strerror(errno) + ")");
            if (!f.start_reading()) throw std::bad_alloc();
        }
        LHAFileHeader* header = nullptr;
        while (f.number < number)
            if ((header = f.next()) == nullptr) break;
        if (header == nullptr || header->length != member.size || header->crc != member.crc)
            throw failure("changed while the installer was being built");
        return f.reader.get();
    }
};

// An -lh5- member's stream as it is stored.
class StoredStream : public EntrySource {
  public:
    StoredStream(std::shared_ptr<Rereading> archive, const MemberPlace& place)
        : archive_(std::move(archive)), at_(place.data_start), left_(place.packed_size) {}
    std::size_t read(uint8_t* buffer, std::size_t size) override {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size, left_));
        if (n > 0 && !read_fully_at(archive_->opened().fd, buffer, n, at_))
            throw archive_->failure("truncated or unreadable while the installer was being built");
        at_ += n;
        left_ -= n;
        return n;
    }

  private:
    std::shared_ptr<Rereading> archive_;
    uint64_t at_, left_;
};

// A member's bytes, decoded by liblhasa as they are read, and checked
// again against its CRC-16 at the end.
class DecodedMember : public EntrySource {
  public:
    DecodedMember(std::shared_ptr<Rereading> archive, const ImportedMember& member, const MemberPlace& place)
        : archive_(std::move(archive)),
          size_(member.size),
          expected_crc_(member.crc),
          reader_(archive_->reader_at(member, place.number)),
          name_(member.name) {}
    std::size_t read(uint8_t* buffer, std::size_t size) override {
        const std::size_t n =
            size_ == done_
                ? 0
                : lha_reader_read(reader_, buffer, static_cast<std::size_t>(std::min<uint64_t>(size, size_ - done_)));
        done_ += n;
        crc_ = crc_update(crc_, buffer, n);
        if (n == 0 && (done_ != size_ || crc_ != expected_crc_))
            throw EntryRefusal{shown(archive_->path) + ": member " + quoted_name(name_) +
                                   ": damaged (its bytes do not match its CRC-16)",
                               exit_entry_failed};
        return n;
    }

  private:
    std::shared_ptr<Rereading> archive_;
    uint64_t size_;
    uint16_t expected_crc_;
    LHAReader* reader_;
    std::string name_;
    uint64_t done_ = 0;
    uint16_t crc_ = 0;
};

// An -lh5- member's stream goes into the installer as it stands, so the
// installer's own decoder must give the member's bytes from it.  liblhasa
// takes some streams that break the format's rules (a code-length count
// above 19, runs of lengths past the last symbol), which that decoder reads
// differently; they are refused here, before anything is written, and not
// left to the check of the written installer.  The stream is decoded as an
// entry's is, its packed size the allowance.
bool decodes_as_installer_does(const std::string& path, const MemberPlace& place, const ImportedMember& member) {
    if (place.packed_size > 0xFFFFFFFFull - 4 || place.data_start > 0xFFFFFFFFull) return false;
    const FileHandle handle = host::open_host_file(path);
    if (handle == no_handle) return false;
    // The position in two steps: each seek moves at most 2 GiB.
    const uint32_t first = static_cast<uint32_t>(std::min<uint64_t>(place.data_start, INT32_MAX));
    bool placed =
        seek_file(handle, static_cast<int32_t>(first), SeekOrigin::start) == first &&
        seek_file(handle, static_cast<int32_t>(place.data_start - first), SeekOrigin::current) == place.data_start;
    uint64_t done = 0;
    uint16_t crc = 0;
    if (placed) {
        PlainPath::begin(handle, static_cast<uint32_t>(place.packed_size));
        while (done < member.size) {
            const uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(window_size, member.size - done));
            PlainPath::decode(n, decoder.window_buffer);
            if (PlainPath::failed()) break;
            crc = crc16_update(crc, decoder.window_buffer, n);
            done += n;
        }
    }
    close_file(handle);
    return placed && done == member.size && crc == member.crc;
}

// A Unix time as DOS stamps it, in local time, kept within 1980..2107.
void dos_stamp_of(std::time_t when, uint16_t& dos_time, uint16_t& dos_date) {
    std::tm local = host::local_time(when);
    int year = local.tm_year + 1900;
    if (year < 1980) local = std::tm{}, local.tm_mday = 1, year = 1980;
    if (year > 2107)
        local = std::tm{}, local.tm_mon = 11, local.tm_mday = 31, local.tm_hour = 23, local.tm_min = 59,
        local.tm_sec = 58, year = 2107;
    dos_time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | std::min(local.tm_sec, 59) / 2);
    dos_date = static_cast<uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

bool read_members(const std::string& path, std::vector<ImportedMember>& members, std::string& error, int& status) {
    ArchiveFile archive;
    if (std::string why; !archive.open(path, why)) {
        error = path + ": " + why;
        status = exit_bad_file;
        return false;
    }

    if (!prepare_extraction() || !archive.start_reading()) {  // the CRC-16 table among others
        error = "out of memory";
        status = exit_no_memory;
        return false;
    }
    const auto fail = [&](const std::string& why, int code) {
        error = shown(path) + ": " + why;
        status = code;
        return false;
    };
    const auto again = std::make_shared<Rereading>(Rereading{path, archive.input->status(), nullptr});
    std::vector<uint8_t> piece(std::size_t(1) << 20);

    // Where the next header begins: the member headers and their data lie
    // one behind the other, so each header is found where the last data
    // ended (or, before the first, wherever liblhasa found it).
    uint64_t next = 0;
    int number = 0;
    for (LHAFileHeader* header; (header = archive.next()) != nullptr;) {
        ++number;
        // liblhasa clears the header's own CRC in its copy of the header,
        // so the search takes the fixed fields at its start only.
        const std::size_t header_length = header->raw_data_len;
        const std::size_t fixed = std::min<std::size_t>(header_length, 21);
        const uint64_t found = find_in_file(archive.fd, next, archive.size, header->raw_data, fixed);
        if (found == archive.size)
            return fail("member " + std::to_string(number) + ": its header cannot be found", exit_bad_file);
        const uint64_t data_start = found + header_length;
        const std::string method(header->compress_method, strnlen(header->compress_method, 5));
        std::string name = header->filename ? header->filename : "";
        const std::string full_name = (header->path ? std::string(header->path) : std::string()) + name;
        const std::string member = "member " + std::to_string(number) + " " + quoted_name(full_name);
        if (header->symlink_target)
            return fail(member + ": a link; an installer holds plain files and folders only", exit_entry_failed);
        // The folders it lies in, as the archive names them; a directory
        // member is a folder of its own, the last of its path.  Each name
        // is checked as a file's is when the installer is laid out.
        std::vector<std::string> folder;
        if (header->path != nullptr) {
            std::string part;
            for (const char* c = header->path;; ++c) {
                if (*c == '/' || *c == 0) {
                    if (!part.empty()) folder.push_back(part);
                    part.clear();
                    if (*c == 0) break;
                } else {
                    part += *c;
                }
            }
        }
        const bool is_folder = method == LHA_COMPRESS_TYPE_DIR;
        if (is_folder) {
            if (folder.empty()) {
                next = data_start + header->compressed_length;
                continue;  // the archive's own top, nothing to make
            }
            name = folder.back();
            folder.pop_back();
        }
        if (data_start > archive.size || header->compressed_length > archive.size - data_start)
            return fail("truncated: the data of " + member + " is cut short", exit_bad_file);
        if (!is_folder && !readable_methods.count(method))
            return fail(member + ": packed with the method " + method + ", which dosfx cannot read", exit_entry_failed);
        if (header->length > 0xFFFFFFFFull - 4)
            return fail(
                member + ": " + thousands(header->length) + " bytes; a file of an installer has at most 4,294,967,291",
                exit_entry_failed);

        ImportedMember m;
        m.name = name;
        m.method = method;
        m.folder = std::move(folder);
        m.is_folder = is_folder;
        m.size = header->length;
        m.crc = header->crc;
        if (header->header_level <= 1 && header_length >= 19) {
            // Levels 0 and 1 store the DOS time and date themselves.
            m.dos_time = static_cast<uint16_t>(header->raw_data[15] | header->raw_data[16] << 8);
            m.dos_date = static_cast<uint16_t>(header->raw_data[17] | header->raw_data[18] << 8);
        } else {
            dos_stamp_of(static_cast<std::time_t>(header->timestamp), m.dos_time, m.dos_date);
        }
        if (is_folder) {
            members.push_back(std::move(m));
            next = data_start + header->compressed_length;
            continue;
        }
        // The bytes are counted as they are decoded, not taken by the
        // header's word: a header may promise more than its data holds.
        uint64_t done = 0;
        uint16_t crc = 0;
        while (done < header->length) {
            const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(header->length - done, piece.size()));
            const std::size_t n = lha_reader_read(archive.reader.get(), piece.data(), want);
            if (n == 0) break;
            crc = crc_update(crc, piece.data(), n);
            done += n;
        }
        if (done != header->length || crc != m.crc)
            return fail(member + ": damaged (its bytes do not match its CRC-16)", exit_entry_failed);
        const MemberPlace place{number, data_start, header->compressed_length};
        m.stored = method == "-lh5-";
        if (m.stored && !decodes_as_installer_does(path, place, m))
            return fail(member +
                            ": its -lh5- stream breaks the format's rules, so that the installer would not "
                            "decode it as LHA tools do; repack it (dosfx build packs the file itself)",
                        exit_entry_failed);
        if (m.stored)
            m.open = [again, place] { return std::unique_ptr<EntrySource>(new StoredStream(again, place)); };
        else
            m.open = [again, place, m] { return std::unique_ptr<EntrySource>(new DecodedMember(again, m, place)); };
        members.push_back(std::move(m));
        next = data_start + header->compressed_length;
    }
    // The archive ends with a 0 byte, or with the file; a header that
    // liblhasa could not read is something else.
    uint8_t start[7] = {};
    const std::size_t ahead =
        static_cast<std::size_t>(std::min<uint64_t>(sizeof start, archive.size - std::min(next, archive.size)));
    if (ahead > 0 && !read_fully_at(archive.fd, start, ahead, next)) return fail("cannot be read", exit_bad_file);
    if (ahead > 0 && start[0] != 0) {
        // A header's method sits at its third byte: "-lh5-", "-lzs-", ...
        const bool header_begins = ahead >= 7 && start[2] == '-' && start[3] == 'l' && start[6] == '-';
        if (number == 0 && !header_begins) return fail("not an LHA archive", exit_bad_file);
        return fail("truncated or damaged: the header of member " + std::to_string(number + 1) + " (at byte " +
                        thousands(next) + ") cannot be read",
                    exit_bad_file);
    }
    if (number == 0 && archive.size == 0) return fail("empty; not an LHA archive", exit_bad_file);
    if (!archive.input->unchanged()) return fail(changed_while_read, exit_bad_file);
    return true;
}

}  // namespace

bool read_lzh_archive(const std::string& path, std::vector<ImportedMember>& members, std::string& error, int& status) {
    try {
        return read_members(path, members, error, status);
    } catch (const std::bad_alloc&) {
        members.clear();
        error = path + ": out of memory";
        status = exit_no_memory;
        return false;
    }
}

}  // namespace dosfx
