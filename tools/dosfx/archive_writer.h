// Writing the archive of dosfx build: the files read and packed one
// segment at a time, straight into the installer file, so that memory stays
// bounded whatever the files' sizes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/lh5/lh5_encoder.h"

namespace dosfx {

// A file as it goes into the archive; size, crc, packed_size and
// data_offset are filled in as it is packed (size as read).
struct ArchiveInput {
    std::string path;
    std::string dos_name;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
    uint64_t size = 0;
    uint16_t crc = 0;
    uint32_t packed_size = 0;  // the 4-byte length field and the stream
    uint32_t data_offset = 0;  // where the length field is in the installer file
};

struct ArchiveWriteResult {
    std::string error;     // empty: written
    bool refused = false;  // the inputs' fault (exit as refused), not the machine's
    uint64_t installer_size = 0;
    uint64_t packed_total = 0;
};

// Writes the program image, the archive header (signature and builder
// bytes), each file's record and packed data, and the count of files to
// fd, which must be a new empty file.  progress gets the input bytes and
// packed bytes finished since its last call (on the calling thread).  Stops
// at the first file that cannot be read or has grown past what a record
// holds, and as soon as the installer would exceed the 2,147,483,647 bytes
// the installer can seek through.
ArchiveWriteResult write_archive(int fd, const std::vector<uint8_t>& image, const uint8_t (&header)[12],
                                 std::vector<ArchiveInput>& files, lh5::Level level,
                                 const std::function<void(uint64_t in, uint64_t out)>& progress);

}  // namespace dosfx
