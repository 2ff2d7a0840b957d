// Builds the bytes of an installer file for tests: a program image, the
// appended archive and its trailer.
//
//   program image     any bytes without the archive signature; by
//                     default they hold the installer's fixed data, the
//                     progress screen and the configuration record behind
//                     it, where `dosfx run` and a building tool find them
//   archive_header    01 56 51 58 01 and seven bytes of the building tool
//   per entry         a 39-byte ArchiveEntry, then packed_size bytes:
//                     a 4-byte length and the -lh5- stream
//   trailer           entry_count, 2 bytes, the file's last two
//
// Every field can be bent (a record's sizes, the length field, the count,
// odd names), and the result can be cut or changed byte by byte, so that
// tests can build damaged installers as easily as sound ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/installer_config.h"
#include "screen/crunched_screen.h"
#include "testkit/archive_bytes.h"

namespace testkit {

struct ImageEntry {
    std::string name;  // up to 13 bytes stored raw, NUL-padded; longer is cut
    uint16_t file_time = 0x0800;
    uint16_t file_date = 0x1905;
    uint32_t original_size = 0;
    uint16_t crc16 = 0;
    std::vector<uint8_t> stream;           // the -lh5- bit stream
    std::optional<uint32_t> length_field;  // default: original_size
    std::optional<uint32_t> packed_size;   // default: 4 + stream.size()
    std::array<uint8_t, 12> reserved = {};
    bool has_data = true;  // false: no length field and no stream (a folder's record)
};

// An entry for data, packed by the test encoder (encode_greedy) unless a
// stream is given, with its CRC and sizes filled in.
ImageEntry entry_for(const std::string& name, const std::vector<uint8_t>& data);
ImageEntry entry_for(const std::string& name, const std::vector<uint8_t>& data, std::vector<uint8_t> stream);

// The records of an archive with folders (docs/archive-format.md): a
// folder of its own name at level (1 = directly in the destination), and a
// file that lies in the level-deep folder of the path the walk has reached.
ImageEntry folder_entry(const std::string& name, uint8_t level);
ImageEntry tree_file_entry(const std::string& name, uint8_t level, const std::vector<uint8_t>& data);

// A tree for tests of folders: three levels, an empty folder, README.TXT
// in the destination and in DOCS, SOUND.DAT in SOUND and in
// SOUND\MIDI\EXTRA; every record dated, folders and files apart.
struct TreeFile {
    std::string path;  // below the destination, host form: "SOUND/MIDI/INTRO.MID"
    std::vector<uint8_t> data;
};
struct SampleTree {
    std::vector<ImageEntry> entries;
    std::vector<TreeFile> files;
};
SampleTree sample_tree();

// Where the pieces of a built image lie.
struct ImageLayout {
    std::size_t header_offset = 0;            // the signature's first byte
    std::vector<std::size_t> record_offsets;  // each ArchiveEntry
    std::vector<std::size_t> data_offsets;    // each entry's length field
    std::size_t trailer_offset = 0;
};

// The configuration record of a fresh build: the core's defaults, as they
// were before any run in this process edited the record in place.
const InstallerConfig& default_config();

// The installer's fixed data as its program image holds it: the progress
// screen (469 bytes), then the 4,409-byte record.
std::vector<uint8_t> installer_data_bytes(const InstallerConfig& config);

// Where fake_program_image puts that data, and the smallest image that
// holds it.
inline constexpr std::size_t installer_data_offset = 512;
inline constexpr std::size_t smallest_image_with_config =
    installer_data_offset + progress_screen_size + sizeof(InstallerConfig);

struct InstallerImage {
    // default: fake_program_image(default_program_size), with the default
    // configuration record or the one given
    std::vector<uint8_t> program;
    std::array<uint8_t, 7> header_tail = {0x00, 0x00, 0x0B, 0x81, 0x2A, 0x01, 0x00};
    std::vector<ImageEntry> entries;
    std::optional<uint16_t> entry_count;  // default: entries.size()
    std::vector<uint8_t> after_trailer;   // bytes appended behind the trailer

    static constexpr std::size_t default_program_size = 6000;

    InstallerImage();
    explicit InstallerImage(const InstallerConfig& config);
    // Replaces the record in program where it lies (behind the progress
    // screen); throws std::logic_error when program holds none.
    void set_config(const InstallerConfig& config);
    std::vector<uint8_t> bytes(ImageLayout* layout = nullptr) const;
};

// size bytes that start with "MZ", hold no 0x01 0x56 0x51 0x58 0x01, and
// look like a program (varied bytes, some 0x01 0x56 0x51 0x58 near misses).
// An image of smallest_image_with_config bytes or more also holds the
// installer's fixed data (installer_data_bytes) at installer_data_offset,
// with the default record or the one given.
std::vector<uint8_t> fake_program_image(std::size_t size);
std::vector<uint8_t> fake_program_image(std::size_t size, const InstallerConfig& config);

// Pseudo-random bytes, the same for the same seed.
std::vector<uint8_t> random_bytes(std::size_t size, uint32_t seed);
// Text-like bytes with repetitions, the same for the same seed.
std::vector<uint8_t> text_bytes(std::size_t size, uint32_t seed);

std::vector<uint8_t> read_host_file(const std::string& path);
void write_host_file(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace testkit
