// dosfx build --import: the members of an LHA archive as an installer's
// files.  liblhasa reads the headers (levels 0 to 3) and decodes every
// method; the bytes it gives are checked against the member's CRC-16.  A
// -lh5- member also keeps its stream as stored, which the installer reads
// as it stands, so it is not packed again.

#include <lha_reader.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "tools/dosfx/exit_status.h"
#include "tools/dosfx/lzh_archive.h"
#include "tools/dosfx/text_format.h"
#include "unpack/extract.h"

namespace dosfx {

namespace {

// The archive in memory, handed to liblhasa through a stream of our own.
struct MemoryStream {
    const std::vector<uint8_t>* bytes;
    std::size_t at = 0;
};

int memory_read(void* handle, void* buffer, size_t length) {
    auto* stream = static_cast<MemoryStream*>(handle);
    const std::size_t n = std::min(length, stream->bytes->size() - stream->at);
    std::memcpy(buffer, stream->bytes->data() + stream->at, n);
    stream->at += n;
    return static_cast<int>(n);
}

int memory_skip(void* handle, size_t length) {
    auto* stream = static_cast<MemoryStream*>(handle);
    if (length > stream->bytes->size() - stream->at) return 0;
    stream->at += length;
    return 1;
}

void memory_close(void*) {}

const LHAInputStreamType memory_stream_type = {memory_read, memory_skip, memory_close};

// The methods liblhasa decodes that carry a file's bytes.
const std::set<std::string> readable_methods = {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lh7-",
                                                "-lzs-", "-lz4-", "-lz5-"};

uint16_t crc_of(const std::vector<uint8_t>& data) {
    uint16_t crc = 0;
    for (std::size_t at = 0; at < data.size(); at += 32768)
        crc = crc16_update(crc, data.data() + at, static_cast<uint16_t>(std::min<std::size_t>(32768, data.size() - at)));
    return crc;
}

// A Unix time as DOS stamps it, in local time, kept within 1980..2107.
void dos_stamp_of(std::time_t when, uint16_t& dos_time, uint16_t& dos_date) {
    std::tm local{};
    localtime_r(&when, &local);
    int year = local.tm_year + 1900;
    if (year < 1980) local = std::tm{}, local.tm_mday = 1, year = 1980;
    if (year > 2107) local = std::tm{}, local.tm_mon = 11, local.tm_mday = 31, local.tm_hour = 23, local.tm_min = 59,
                     local.tm_sec = 58, year = 2107;
    dos_time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | std::min(local.tm_sec, 59) / 2);
    dos_date = static_cast<uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

bool read_members(const std::string& path, std::vector<ImportedMember>& members, std::string& error, int& status) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read (" + std::strerror(errno) + ")";
        status = exit_bad_file;
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": cannot be read";
        status = exit_bad_file;
        return false;
    }

    if (!prepare_extraction()) {  // the CRC-16 table among others
        error = "out of memory";
        status = exit_no_memory;
        return false;
    }
    MemoryStream source{&bytes};
    std::unique_ptr<LHAInputStream, void (*)(LHAInputStream*)> stream(
        lha_input_stream_new(&memory_stream_type, &source), lha_input_stream_free);
    std::unique_ptr<LHAReader, void (*)(LHAReader*)> reader(stream ? lha_reader_new(stream.get()) : nullptr,
                                                           lha_reader_free);
    if (!reader) {
        error = "out of memory";
        status = exit_no_memory;
        return false;
    }
    const auto fail = [&](const std::string& why, int code) {
        error = path + ": " + why;
        status = code;
        return false;
    };

    // Where the next header begins: the member headers and their data lie
    // one behind the other, so each header is found where the last data
    // ended (or, before the first, wherever liblhasa found it).
    std::size_t next = 0;
    int number = 0;
    for (LHAFileHeader* header; (header = lha_reader_next_file(reader.get())) != nullptr;) {
        ++number;
        // liblhasa clears the header's own CRC in its copy of the header,
        // so the search takes the fixed fields at its start only.
        const std::size_t header_length = header->raw_data_len;
        const std::size_t fixed = std::min<std::size_t>(header_length, 21);
        const auto found = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(next), bytes.end(),
                                       header->raw_data, header->raw_data + fixed);
        if (found == bytes.end()) return fail("member " + std::to_string(number) + ": its header cannot be found", exit_bad_file);
        const std::size_t data_start = static_cast<std::size_t>(found - bytes.begin()) + header_length;
        const std::string method(header->compress_method, strnlen(header->compress_method, 5));
        std::string name = header->filename ? header->filename : "";
        const std::string shown = (header->path ? std::string(header->path) : std::string()) + name;
        const std::string member = "member " + std::to_string(number) + " '" + shown + "'";
        if (method == LHA_COMPRESS_TYPE_DIR || header->symlink_target)
            return fail(member + ": a directory or link; an installer holds plain files only", exit_entry_failed);
        if (header->path && header->path[0] != 0)
            return fail(member + ": lies in a subdirectory; an installer holds the files of one directory only",
                        exit_entry_failed);
        if (data_start + header->compressed_length > bytes.size())
            return fail("truncated: the data of " + member + " is cut short", exit_bad_file);
        if (!readable_methods.count(method))
            return fail(member + ": packed with the method " + method + ", which dosfx cannot read", exit_entry_failed);
        if (header->length > 0xFFFFFFFFull - 4)
            return fail(member + ": " + thousands(header->length) + " bytes; a file of an installer has at most 4,294,967,291",
                        exit_entry_failed);

        ImportedMember m;
        m.name = name;
        m.method = method;
        m.size = header->length;
        m.crc = header->crc;
        if (header->header_level <= 1 && header_length >= 19) {
            // Levels 0 and 1 store the DOS time and date themselves.
            m.dos_time = static_cast<uint16_t>(header->raw_data[15] | header->raw_data[16] << 8);
            m.dos_date = static_cast<uint16_t>(header->raw_data[17] | header->raw_data[18] << 8);
        } else {
            dos_stamp_of(static_cast<std::time_t>(header->timestamp), m.dos_time, m.dos_date);
        }
        // The bytes grow as they are decoded, not by the header's word: a
        // header may promise more than its data holds.
        std::size_t done = 0;
        while (done < header->length) {
            m.data.resize(done + std::min<std::size_t>(header->length - done, std::size_t{1} << 20));
            const std::size_t n = lha_reader_read(reader.get(), m.data.data() + done, m.data.size() - done);
            if (n == 0) break;
            done += n;
        }
        m.data.resize(done);
        if (done != header->length || crc_of(m.data) != m.crc)
            return fail(member + ": damaged (its bytes do not match its CRC-16)", exit_entry_failed);
        if (method == "-lh5-")
            m.stream.assign(bytes.begin() + static_cast<std::ptrdiff_t>(data_start),
                            bytes.begin() + static_cast<std::ptrdiff_t>(data_start + header->compressed_length));
        members.push_back(std::move(m));
        next = data_start + header->compressed_length;
    }
    // The archive ends with a 0 byte, or with the file; a header that
    // liblhasa could not read is something else.
    if (next < bytes.size() && bytes[next] != 0) {
        // A header's method sits at its third byte: "-lh5-", "-lzs-", ...
        const bool header_begins = bytes.size() - next >= 7 && bytes[next + 2] == '-' && bytes[next + 3] == 'l' &&
                                   bytes[next + 6] == '-';
        if (number == 0 && !header_begins) return fail("not an LHA archive", exit_bad_file);
        return fail("truncated or damaged: the header of member " + std::to_string(number + 1) + " (at byte " +
                        thousands(next) + ") cannot be read",
                    exit_bad_file);
    }
    if (number == 0 && bytes.empty()) return fail("empty; not an LHA archive", exit_bad_file);
    return true;
}

}  // namespace

bool read_lzh_archive(const std::string& path, std::vector<ImportedMember>& members, std::string& error,
                      int& status) {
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
