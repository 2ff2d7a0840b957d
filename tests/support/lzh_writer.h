// A writer of .lzh archives with level-0 headers, for tests: wraps streams
// made by the installer's building tool into archives that real LHA tools
// (lhasa, 7-Zip) can test, and that lzh_reader.h reads back.
//
// A level-0 member (little-endian):
//
//   1 header size   bytes from offset 2 to the header's end: 22 + name length
//   1 checksum      sum of those bytes, modulo 256
//   5 method        "-lh5-"
//   4 packed size   bytes of the packed stream that follows the header
//   4 original size
//   2 DOS time, 2 DOS date
//   1 attribute     0x20 (archive)
//   1 level         0
//   1 name length, name
//   2 CRC-16        CRC-16/ARC of the original bytes
//
// then the packed stream.  A single 0 byte ends the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct LzhEntry {
    std::string name;              // stored as given (at most 233 bytes)
    std::string method = "-lh5-";  // five characters
    std::vector<uint8_t> packed;
    uint32_t original_size = 0;
    uint16_t crc16 = 0;
    uint16_t dos_time = 0x6000;  // 12:00:00
    uint16_t dos_date = 0x5921;  // 2024-09-01
    uint8_t attribute = 0x20;
};

std::vector<uint8_t> write_lzh(const std::vector<LzhEntry>& entries);

}  // namespace support
