// A reader of .lzh archives as real LHA tools write them, for tests: it
// lifts out each member's name, method, sizes, CRC-16 and raw packed
// stream, so that streams made by another archiver can be fed to the
// installer's decoder.
//
// Member headers (little-endian):
//
//   level 0   1 header size (bytes from offset 2 to the header's end),
//             1 checksum, 5 method, 4 packed size, 4 original size,
//             4 DOS time and date, 1 attribute, 1 level, 1 name length,
//             name, 2 CRC-16, optional extension bytes
//   level 1   as level 0 up to the CRC-16, then 1 OS id, 2 size of the
//             first extended header.  Extended headers follow the base
//             header, each 1 type, data, 2 size of the next one (0 = no
//             more); a size counts all three.  The "packed size" of a
//             level-1 header counts the extended headers as well as the
//             packed data.
//   level 2   2 total header size, 5 method, 4 packed size, 4 original
//             size, 4 Unix time, 1 attribute, 1 level, 2 CRC-16, 1 OS id,
//             2 size of the first extended header, extended headers
//             (type 0x00 holds the header CRC, 0x01 the name, 0x02 the
//             directory, 0xFF-separated)
//
// A header size of 0 (a single 0 byte) ends the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct LzhMember {
    std::string name;    // as stored, directory (if any) joined with '/'
    std::string method;  // "-lh5-", "-lh0-", ...
    uint8_t level = 0;
    uint32_t packed_size = 0;  // bytes of packed data (extended headers excluded)
    uint32_t original_size = 0;
    uint16_t crc16 = 0;     // CRC-16/ARC of the original bytes
    uint16_t dos_time = 0;  // levels 0 and 1
    uint16_t dos_date = 0;
    std::vector<uint8_t> packed;  // the raw packed stream
};

// Parses a whole archive.  Throws std::runtime_error on a malformed one
// (a header or packed data cut short, a bad header checksum or CRC).
std::vector<LzhMember> read_lzh(const std::vector<uint8_t>& archive);
std::vector<LzhMember> read_lzh_file(const std::string& path);

}  // namespace testkit
