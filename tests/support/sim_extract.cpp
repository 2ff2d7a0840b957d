/*
 * Runs the extraction code on a packed stream inside the simulated DOS and gathers what a test can
 * check: result, CRC, progress, input position and output file. extract_packed lays the stream
 * between optional bytes in a host file, opens it, seeks to the stream and calls extract_selected.
 * That call uses the decoder last set by select_decoder, a choice shared by the whole process
 * which stays until it is changed.
 */
#include "support/sim_extract.h"

#include "support/progress_record.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/sim/sim_platform.h"
#include "unpack/decoding_paths.h"

namespace support {

namespace {

DecoderPath selected = DecoderPath::fast;

}  // namespace

std::vector<bool> decoder_paths() { return {false, true}; }

void select_decoder(bool fast) { selected = fast ? DecoderPath::fast : DecoderPath::plain; }

ExtractOutcome extract_selected(FileHandle archive, const char* target_path, uint32_t packed_size,
                                uint32_t original_size, const ExtractProgress* progress) {
    return extract_entry_on(selected, archive, target_path, packed_size, original_size, progress);
}

const char* decoder_name(bool fast) { return fast ? "Fast" : "Plain"; }

// Puts the length in front of the stream as four bytes, lowest first: 0x1234 is stored as 34 12 00
// 00.
std::vector<uint8_t> packed_data(uint32_t length, const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> out(4 + stream.size());
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    std::copy(stream.begin(), stream.end(), out.begin() + 4);
    return out;
}

Extraction extract_packed(const testkit::TempDir& drive_dir, const testkit::TempDir& source_dir,
                          const std::vector<uint8_t>& data, uint32_t packed_size, const ExtractSetup& setup) {
    sim::reset();
    if (!host::map_drive('C', drive_dir.path())) throw std::runtime_error("cannot map C:");
    std::vector<uint8_t> file = setup.before;
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), setup.after.begin(), setup.after.end());
    const std::string source = source_dir.file("installer.exe");
    testkit::write_host_file(source, file);

    FileHandle handle = host::open_host_file(source);
    if (handle == no_handle) throw std::runtime_error("cannot open " + source);
    // Extraction starts at the handle's current position, so the leading bytes have to be skipped
    // before the call.
    seek_file(handle, static_cast<int32_t>(setup.before.size()), SeekOrigin::start);

    Extraction result;
    uint32_t length_field = 0;
    // Reads back the length that packed_data stores. Data shorter than four bytes leaves the upper
    // bytes 0, and setup.original_size, where given, takes the place of this value.
    for (std::size_t i = 0; i < 4 && i < data.size(); ++i) length_field |= static_cast<uint32_t>(data[i]) << (8 * i);
    ProgressRecord record;
    record.total = setup.original_size.value_or(length_field);
    record.draw_panel = setup.draw_panel;
    // This holds a pointer to record, which therefore has to outlive the extraction.
    const ExtractProgress progress = record.progress();
    const ExtractOutcome extracted =
        extract_selected(handle, setup.target.empty() ? nullptr : setup.target.c_str(), packed_size,
                         setup.original_size.value_or(length_field), &progress);
    result.result = extracted.result;
    result.crc = extracted.crc;
    result.bytes_done = record.bytes_done;
    // A seek by 0 only reports the position, and has to come before the close. With 10 bytes in
    // front and the handle at 60, the result is 50, counted from the start of data.
    result.input_position = seek_file(handle, 0, SeekOrigin::current) - static_cast<uint32_t>(setup.before.size());
    close_file(handle);

    if (!setup.target.empty()) {
        const std::string written = host::host_path_of(setup.target.c_str());
        // A missing output is no error here: written and output are simply not set, and the test
        // decides what that means.
        if (!written.empty() && std::filesystem::is_regular_file(written)) {
            result.written = true;
            result.output = testkit::read_host_file(written);
        }
    }
    return result;
}

// The packed size passed on is that of all the data, its length field included. Both directories
// last only for this call, so the output reaches the caller as bytes in the result, not as a path.
Extraction extract_packed(const std::vector<uint8_t>& data, const ExtractSetup& setup) {
    testkit::TempDir drive, source;
    return extract_packed(drive, source, data, static_cast<uint32_t>(data.size()), setup);
}

}  // namespace support
