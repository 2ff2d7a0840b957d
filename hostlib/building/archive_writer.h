// Writing the archive of dosfx build: the files read and packed one
// segment at a time, straight into the installer file, so that memory stays
// bounded whatever the files' sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoder/lh5_encoder.h"

namespace dosfx {

// Where an entry's bytes come from when they are not the file at its path
// (a member of an LHA archive).
class EntrySource {
  public:
    virtual ~EntrySource() = default;
    // Up to size bytes into buffer; fewer only at the end, 0 once there.
    // Throws EntryRefusal when the bytes cannot be had.
    virtual std::size_t read(uint8_t* buffer, std::size_t size) = 0;
};

// The entry cannot be put in: message is the whole line, status the exit
// status of the build.
struct EntryRefusal {
    std::string message;
    int status;
};

// A file as it goes into the archive; size, crc, packed_size and
// data_offset are filled in as it is packed (size as read).
struct ArchiveInput {
    std::string path;
    std::string dos_name;  // the entry's own name, also in a folder
    // 0: a plain record in the destination; else a tree record of this
    // kind (tree_kind_folder, tree_kind_file) and level (folder_walk.h).
    uint8_t tree_kind = 0;
    uint8_t level = 0;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
    // Set: the entry's bytes come from the source it opens (when the
    // packing reaches the entry), not from the file at path.
    std::function<std::unique_ptr<EntrySource>()> open;
    // The source gives the entry's -lh5- stream itself, which goes in as it
    // stands; size and crc are given then, and the source is opened when
    // the stream is due to be written.
    bool stored = false;
    uint64_t size = 0;
    uint16_t crc = 0;
    uint32_t packed_size = 0;  // the 4-byte length field and the stream
    uint32_t data_offset = 0;  // where the length field is in the installer file
};

struct ArchiveWriteResult {
    std::string error;     // empty: written
    bool refused = false;  // the inputs' fault (error is the whole line), not the machine's
    int status = 0;        // the exit status for the error
    uint64_t installer_size = 0;
    uint64_t packed_total = 0;
};

// Writes the program image, the archive header (signature and builder
// bytes), each file's record and packed data, and the count of files to
// fd, which must be a new empty file.  progress gets the input bytes
// packed since its last call, and the entry once it is complete (its sizes
// filled in; null before), on the calling thread.  in_file (optional) gets
// each entry that is not a folder once its record and packed data have
// been written to fd whole, in order, on the calling thread, at the latest
// before write_archive returns; the bytes are written out at the end of an
// entry once 64 KiB or more are held.  Stops at the first file that cannot
// be read or has grown past what a record holds, and as soon as the
// installer would exceed the 2,147,483,647 bytes the installer can seek
// through.
ArchiveWriteResult write_archive(int fd, const std::vector<uint8_t>& image, const uint8_t (&header)[12],
                                 std::vector<ArchiveInput>& files, lh5::Level level,
                                 const std::function<void(uint64_t in, const ArchiveInput* finished)>& progress,
                                 const std::function<void(const ArchiveInput& entry)>& in_file = {});

}  // namespace dosfx
