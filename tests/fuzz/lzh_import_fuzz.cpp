// Fuzz target: an .lzh archive taken in by dosfx build --import.
//
// The input is the archive.  It is read by the importer as the build reads
// it (from a file: an anonymous one in memory), and whatever the importer
// accepts must be what the installer can hold: every -lh5- member's stream
// as stored decodes, on the plain, the fast and the lean path, to exactly
// the member's size with its CRC-16, and every other member reads again
// to its size and CRC.  A member the importer refuses names its number;
// nothing the bytes say crashes it or makes it read outside the file.
//
// liblhasa decodes each member to check it, so inputs whose headers
// promise more than 1 MiB for a member are passed over: their time goes
// into decoding, not into the importer.
#include <lha_input_stream.h>
#include <lha_reader.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_platform.h"
#include "hostlib/exit_status.h"
#include "hostlib/interchange/lzh_archive.h"
#include "platform/host/host_platform.h"
#include "unpack/decoding_paths.h"
#include "unpack/extract.h"

// The importer decodes -lh5- members with the installer's own decoder
// through the platform: here the in-memory image, which holds the archive.
namespace host {
FileHandle open_host_file(const std::string&) { return open_file(fuzz::installer_path); }
}  // namespace host

namespace {

constexpr uint64_t largest_member = 1u << 20;

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int read_memory(void* handle, void* buffer, size_t length) {
    auto* m = static_cast<Memory*>(handle);
    const size_t n = length < m->size - m->at ? length : m->size - m->at;
    std::memcpy(buffer, m->data + m->at, n);
    m->at += n;
    return static_cast<int>(n);
}

// A skip past the end fails, as the importer's own stream's does.
int skip_memory(void* handle, size_t length) {
    auto* m = static_cast<Memory*>(handle);
    if (length > m->size - m->at) return 0;
    m->at += length;
    return 1;
}

// Whether every header liblhasa finds promises at most largest_member
// bytes; their data is skipped, not decoded.
bool members_are_small(const uint8_t* data, size_t size) {
    Memory memory{data, size, 0};
    static const LHAInputStreamType type = {read_memory, skip_memory, nullptr};
    LHAInputStream* stream = lha_input_stream_new(&type, &memory);
    if (stream == nullptr) return false;
    LHAReader* reader = lha_reader_new(stream);
    bool small = reader != nullptr;
    for (LHAFileHeader* header; small && (header = lha_reader_next_file(reader)) != nullptr;)
        small = header->length <= largest_member;
    if (reader != nullptr) lha_reader_free(reader);
    lha_input_stream_free(stream);
    return small;
}

// The stream of a stored member through extract_entry on one path, from
// an image that holds the length field and the stream.
void expect_decodes(const dosfx::ImportedMember& member, const std::vector<uint8_t>& stream, DecoderPath path) {
    std::vector<uint8_t> image(4 + stream.size());
    for (int i = 0; i < 4; ++i) image[i] = static_cast<uint8_t>(member.size >> (8 * i));
    std::memcpy(image.data() + 4, stream.data(), stream.size());
    fuzz::load_installer(image.data(), image.size());
    const FileHandle handle = open_file(fuzz::installer_path);
    FUZZ_CHECK(handle != no_handle);
    const ExtractOutcome outcome = extract_entry_on(path, handle, nullptr, static_cast<uint32_t>(image.size()),
                                                    static_cast<uint32_t>(member.size), nullptr);
    close_file(handle);
    FUZZ_CHECK(outcome.result == ExtractResult::ok);
    FUZZ_CHECK(outcome.crc == member.crc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 20 || !members_are_small(data, size)) return 0;
    const int fd = ::memfd_create("archive.lzh", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, data, size) == static_cast<ssize_t>(size));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    fuzz::load_installer(data, size);

    std::vector<dosfx::ImportedMember> members;
    std::string error;
    int status = 0;
    const bool read = dosfx::read_lzh_archive(path, members, error, status);
    if (fuzz::tracing())
        std::fprintf(stderr, "%zu bytes: %s, %zu members\n", size, read ? "taken" : error.c_str(), members.size());
    if (!read) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        FUZZ_CHECK(status == dosfx::exit_entry_failed || status == dosfx::exit_bad_file);
    } else {
        for (const dosfx::ImportedMember& member : members) {
            std::vector<uint8_t> bytes;
            try {
                const auto source = member.open();
                uint8_t piece[4096];
                for (std::size_t n; (n = source->read(piece, sizeof piece)) != 0;)
                    bytes.insert(bytes.end(), piece, piece + n);
            } catch (const dosfx::EntryRefusal& refusal) {
                std::fprintf(stderr, "%s\n", refusal.message.c_str());
                FUZZ_CHECK(!"a member that was taken cannot be read again");
            }
            if (member.stored) {
                // The archive's image is replaced by each member's; it is
                // reloaded for the next member's reading.
                expect_decodes(member, bytes, DecoderPath::plain);
                expect_decodes(member, bytes, DecoderPath::fast);
                expect_decodes(member, bytes, DecoderPath::lean);
                fuzz::load_installer(data, size);
            } else {
                FUZZ_CHECK(bytes.size() == member.size);
            }
        }
    }
    members.clear();
    ::close(fd);
    FUZZ_CHECK(fuzz::open_handle_count() == 0);
    return 0;
}
