/*
 * Builds each member's header apart from the archive, because the size and checksum bytes in front
 * of it depend on its finished contents, then appends those two bytes, the header and the packed
 * stream. The original size and the CRC are stored as the caller gives them.
 */
#include "support/lzh_writer.h"

#include <stdexcept>

#include "testkit/archive_bytes.h"

namespace support {

using testkit::put16;
using testkit::put32;

std::vector<uint8_t> write_lzh(const std::vector<LzhEntry>& entries) {
    std::vector<uint8_t> out;
    for (const LzhEntry& e : entries) {
        if (e.method.size() != 5) throw std::invalid_argument("lzh: a method has five characters");
        // 22 fixed bytes plus 233 of name make 255, the most that the one-byte header size can
        // hold.
        if (e.name.size() > 233) throw std::invalid_argument("lzh: name too long for a level-0 header");
        std::vector<uint8_t> header;  // from offset 2 on
        header.insert(header.end(), e.method.begin(), e.method.end());
        put32(header, static_cast<uint32_t>(e.packed.size()));
        put32(header, e.original_size);
        put16(header, e.dos_time);
        put16(header, e.dos_date);
        header.push_back(e.attribute);
        header.push_back(0);  // level
        header.push_back(static_cast<uint8_t>(e.name.size()));
        header.insert(header.end(), e.name.begin(), e.name.end());
        put16(header, e.crc16);
        uint8_t sum = 0;
        for (uint8_t b : header) sum = static_cast<uint8_t>(sum + b);
        out.push_back(static_cast<uint8_t>(header.size()));
        out.push_back(sum);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), e.packed.begin(), e.packed.end());
    }
    // Written for an empty list too, whose archive is then this single byte.
    out.push_back(0);
    return out;
}

}  // namespace support
