// An in-memory platform backend for the fuzz targets.
//
// The installer's own file is a byte image held in memory, so one fuzz
// input costs no file system work.  Files the core creates are sinks that
// count and CRC what is written to them.  Every block from obtain_block is
// its own heap allocation, filled with a pattern, so that AddressSanitizer
// sees an access past any one of the decoder's buffers.  Anything the core
// does that a DOS machine would not allow (a cell outside the screen, a
// handle that was never opened) aborts with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace fuzz {

// The path under which open_file finds the installer image.
inline constexpr const char* installer_path = "A:\\SETUP.EXE";

#define FUZZ_CHECK(condition) ((condition) ? (void)0 : ::fuzz::check_failed(#condition, __FILE__, __LINE__))
[[noreturn]] void check_failed(const char* condition, const char* file, int line);

// Replaces the installer image; every handle must be closed by then.
void load_installer(const uint8_t* data, size_t size);
// The image itself, for a harness that patches it before the core reads it.
std::vector<uint8_t>& installer_image();

int open_handle_count();
int held_block_count();

// Room on the destination disk for all files created from now on; writes
// beyond it come back short, as on a full disk.  Unlimited by default.
void set_disk_space(uint32_t bytes);

// Counters since the last reset_counters.
struct Counters {
    uint32_t bytes_written;  // that reached created files
    uint16_t written_crc;    // CRC-16/ARC of all bytes handed to write_bytes,
                             // stored or not, computed here
    uint32_t files_created;
    uint32_t empty_reads;  // read_bytes calls that asked for 0 bytes
};
const Counters& counters();
// Every read from the installer image since the last reset_counters, and
// every byte that reached created files, in order.
struct ReadRecord {
    uint32_t position;
    uint16_t requested;
    uint16_t delivered;
    bool operator==(const ReadRecord&) const = default;
};
const std::vector<ReadRecord>& reads();
const std::vector<uint8_t>& written();
void reset_counters();

// True when environment variable DOSFX_FUZZ_TRACE is set: the harnesses
// then describe what they do on stderr.
bool tracing();

}  // namespace fuzz
