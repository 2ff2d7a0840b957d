// Running extract_entry through the simulated platform, for tests.
//
// The packed data of an entry (a 4-byte length and the stream) is put into
// a host file between arbitrary bytes, opened as the installer's own file
// would be, positioned at the length field, and extracted onto drive C:,
// which is mapped onto a fresh directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testkit/installer_image.h"
#include "unpack/extract.h"

namespace support {

// The host build has decoding paths that must give the same bytes
// (unpack/decoding_paths.h): tests of extraction run over the plain one,
// the reference, and the fast one, which extract_entry takes on the host.
std::vector<bool> decoder_paths();  // false = plain, true = fast
void select_decoder(bool fast);
const char* decoder_name(bool fast);
// extract_entry on the path that select_decoder chose (the fast one until
// then).
ExtractOutcome extract_selected(FileHandle archive, const char* target_path, uint32_t packed_size,
                                uint32_t original_size, const ExtractProgress* progress);

// The 4-byte little-endian length followed by the stream.
std::vector<uint8_t> packed_data(uint32_t length, const std::vector<uint8_t>& stream);

struct Extraction {
    ExtractResult result = ExtractResult::ok;
    uint16_t crc = 0;                   // the CRC extract_entry returned
    uint32_t bytes_done = 0xFFFFFFFFu;  // as reported after the last chunk written; all ones for none
    bool written = false;               // the target file exists afterwards
    std::vector<uint8_t> output;        // its bytes
    uint32_t input_position = 0;        // where extraction left the input, from the data's start
};

struct ExtractSetup {
    std::vector<uint8_t> before = std::vector<uint8_t>(37, 0xA7);  // bytes in front of the data
    std::vector<uint8_t> after = {0x02, 0x00};                     // bytes behind it (a trailer)
    std::string target = "C:\\OUT.BIN";                            // empty: no target (null path)
    // The record's original_size; without one, what the data's length field says.
    std::optional<uint32_t> original_size;
    // Whether each chunk written updates the progress panel, as in the run.
    bool draw_panel = true;
};

// Maps C: onto drive_dir (after sim::reset), writes the installer file
// into source_dir and extracts.  packed_size is what the record would say.
Extraction extract_packed(const testkit::TempDir& drive_dir, const testkit::TempDir& source_dir,
                          const std::vector<uint8_t>& data, uint32_t packed_size, const ExtractSetup& setup = {});
// The common case: packed_size is data.size().
Extraction extract_packed(const std::vector<uint8_t>& data, const ExtractSetup& setup = {});

}  // namespace support
