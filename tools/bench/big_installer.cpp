// big_installer OUT MIB
//
// Writes an installer of about MIB mebibytes, a piece at a time, for the
// memory benchmark: the test program image with the default record, then
// entries of up to 256 MiB of noise each.  Their streams are blocks of
// 65,535 literals whose header is exactly six bytes (literal codes of 8
// bits, the code of each byte value being the byte itself), so that the
// packed data is the file's own bytes behind each header and can be
// written as fast as the disk takes it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer/archive.h"
#include "testkit/archive_bytes.h"
#include "testkit/installer_image.h"
#include "testkit/lh5_stream_writer.h"

namespace {

// symbol count, the code-length code as one symbol (10: length 8), 256
// literal lengths that it gives without a bit, and an offset code of three
// unused symbols: 48 bits.
std::vector<uint8_t> block_header(uint32_t symbols) {
    testkit::BitWriter out;
    out.put(symbols, 16);
    out.put(0, 5);
    out.put(10, 5);
    out.put(256, 9);
    out.put(3, 4);
    out.put(0, 9);
    if (out.bit_count() != 48) std::abort();
    return out.bytes();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: big_installer OUT MIB\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const uint64_t total = std::strtoull(argv[2], nullptr, 10) << 20;
    constexpr uint64_t entry_bytes = 256u << 20;
    testkit::InstallerImage image;
    image.entries.clear();
    std::vector<uint8_t> front = image.bytes();
    front.resize(front.size() - archive_trailer_size);  // the count goes behind the entries
    std::fwrite(front.data(), 1, front.size(), out);

    uint64_t state = 0x9E3779B97F4A7C15u;
    // 65,535 symbols: a count of 0 (65,536) is the format's, but lhasa
    // takes it for an empty block, and the export should read everywhere.
    std::vector<uint8_t> block(65535);
    uint16_t count = 0;
    for (uint64_t done = 0; done < total; ++count) {
        const uint64_t size = std::min(entry_bytes, total - done);
        const long record_at = std::ftell(out);
        ArchiveEntry entry{};
        std::snprintf(entry.name, sizeof entry.name, "PART%03u.BIN", count % 1000u);
        std::fwrite(&entry, 1, sizeof entry, out);
        const uint8_t length[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                   static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
        std::fwrite(length, 1, 4, out);
        uint64_t stream = 0;
        uint16_t crc = 0;
        for (uint64_t at = 0; at < size; at += block.size()) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(block.size(), size - at));
            for (uint32_t i = 0; i < n; ++i) {
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                block[i] = static_cast<uint8_t>(state >> 32);
            }
            const std::vector<uint8_t> header = block_header(n);
            std::fwrite(header.data(), 1, header.size(), out);
            std::fwrite(block.data(), 1, n, out);
            crc = testkit::crc16_arc_update(crc, block.data(), n);
            stream += header.size() + n;
        }
        entry.original_size = static_cast<uint32_t>(size);
        entry.packed_size = static_cast<uint32_t>(4 + stream);
        entry.crc16 = crc;
        entry.file_time = 0x6000;
        entry.file_date = 0x5921;
        const long end = std::ftell(out);
        std::fseek(out, record_at, SEEK_SET);
        std::fwrite(&entry, 1, sizeof entry, out);
        std::fseek(out, end, SEEK_SET);
        done += size;
    }
    const uint8_t trailer[2] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
    std::fwrite(trailer, 1, 2, out);
    return std::fclose(out) == 0 ? 0 : 1;
}
