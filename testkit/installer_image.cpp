/*
 * Assembles test installer files in memory and supplies their inputs. The entry builders fill
 * ImageEntry values, InstallerImage holds them beside a program image, and bytes() lays everything
 * out in file order, deriving the sizes, lengths and count that a test did not set itself.
 * fake_program_image plants the progress screen with the configuration record directly behind it,
 * and set_config later finds the record by searching for that screen. Generated bytes come from
 * fixed or given seeds, so a failing test can be repeated with the same file.
 */
#include "testkit/installer_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "installer/installer_config.h"
#include "testkit/lh5_stream_writer.h"

namespace testkit {

ImageEntry entry_for(const std::string& name, const std::vector<uint8_t>& data, std::vector<uint8_t> stream) {
    ImageEntry entry;
    entry.name = name;
    entry.original_size = static_cast<uint32_t>(data.size());
    entry.crc16 = crc16_arc(data);
    // packed_size and length_field stay unset, so bytes() derives them from the stream and
    // original_size.
    entry.stream = std::move(stream);
    return entry;
}

ImageEntry entry_for(const std::string& name, const std::vector<uint8_t>& data) {
    return entry_for(name, data, encode_greedy(data));
}

ImageEntry folder_entry(const std::string& name, uint8_t level) {
    ImageEntry entry;
    // The backslash takes one of the 13 stored name bytes, so a full 8.3 name of 12 characters
    // fills the field without a NUL.
    entry.name = "\\" + name;
    entry.packed_size = 0;
    entry.reserved[0] = 1;
    entry.reserved[1] = level;
    entry.has_data = false;
    return entry;
}

ImageEntry tree_file_entry(const std::string& name, uint8_t level, const std::vector<uint8_t>& data) {
    ImageEntry entry = entry_for("\\" + name, data);
    // The mark 2 sets a file inside a folder apart from a folder's 1 and from the 0 that entry_for
    // leaves.
    entry.reserved[0] = 2;
    entry.reserved[1] = level;
    return entry;
}

// Three levels, an empty folder, and README.TXT both in the destination
// and in DOCS (and SOUND.DAT in two folders):
//
//   README.TXT
//   DOCS/README.TXT, DOCS/MANUAL.TXT
//   SOUND/SOUND.DAT, SOUND/MIDI/INTRO.MID, SOUND/MIDI/EXTRA/SOUND.DAT
//   EMPTY (a folder)
SampleTree sample_tree() {
    SampleTree tree;
    std::vector<ImageEntry>& entries = tree.entries;
    std::vector<TreeFile>& files = tree.files;
    auto file = [&](const std::string& path, uint8_t level, std::vector<uint8_t> data) {
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the
        // name.
        const std::string name = path.substr(path.rfind('/') + 1);
        entries.push_back(level == 0 ? entry_for(name, data) : tree_file_entry(name, level, data));
        // The size is taken after push_back, so the first record gets 0x6001; with folders
        // counting from 0x5000, no two records share a time.
        entries.back().file_time = static_cast<uint16_t>(0x6000 + entries.size());
        entries.back().file_date = 0x2A3F;
        files.push_back({path, std::move(data)});
    };
    auto folder = [&](const std::string& name, uint8_t level) {
        entries.push_back(folder_entry(name, level));
        entries.back().file_time = static_cast<uint16_t>(0x5000 + entries.size());
        entries.back().file_date = 0x2A3E;  // 2001-01-30
    };
    // The order is part of the tree: a level is a depth in the path reached so far, so MIDI at
    // level 2 lands in SOUND, and EMPTY at level 1 goes back to the destination.
    file("README.TXT", 0, testkit::text_bytes(900, 1));
    folder("DOCS", 1);
    file("DOCS/README.TXT", 1, testkit::text_bytes(1200, 2));
    file("DOCS/MANUAL.TXT", 1, testkit::text_bytes(5000, 3));
    folder("SOUND", 1);
    file("SOUND/SOUND.DAT", 1, testkit::random_bytes(3000, 4));
    folder("MIDI", 2);
    file("SOUND/MIDI/INTRO.MID", 2, testkit::random_bytes(700, 5));
    folder("EXTRA", 3);
    file("SOUND/MIDI/EXTRA/SOUND.DAT", 3, testkit::random_bytes(10, 6));
    folder("EMPTY", 1);
    return tree;
}

namespace {

// Taken while the program starts, before any test runs the installer and
// changes the core's record.
const InstallerConfig pristine_config = installer_image_data.config;

}  // namespace

const InstallerConfig& default_config() { return pristine_config; }

std::vector<uint8_t> installer_data_bytes(const InstallerConfig& config) {
    std::vector<uint8_t> data(progress_screen_size + sizeof config);
    std::memcpy(data.data(), progress_screen, progress_screen_size);
    // set_config relies on the record starting right behind the screen, with no gap.
    std::memcpy(data.data() + progress_screen_size, &config, sizeof config);
    return data;
}

InstallerImage::InstallerImage() : program(fake_program_image(default_program_size)) {}

InstallerImage::InstallerImage(const InstallerConfig& config)
    : program(fake_program_image(default_program_size, config)) {}

void InstallerImage::set_config(const InstallerConfig& config) {
    const auto at =
        std::search(program.begin(), program.end(), progress_screen, progress_screen + progress_screen_size);
    // The screen and a whole record must both fit between the match and the end, so a cut program
    // throws before a byte is changed.
    if (at == program.end() || program.end() - at < static_cast<std::ptrdiff_t>(progress_screen_size + sizeof config))
        throw std::logic_error("the program image holds no configuration record");
    const auto* record = reinterpret_cast<const uint8_t*>(&config);
    std::copy(record, record + sizeof config, at + progress_screen_size);
}

std::vector<uint8_t> InstallerImage::bytes(ImageLayout* layout) const {
    std::vector<uint8_t> out = program;
    ImageLayout where;
    where.header_offset = out.size();
    // With the default 6,000-byte program the header takes offsets 6000..6011, the first record
    // starts at 6012 and its data at 6051.
    out.insert(out.end(), signature_bytes.begin(), signature_bytes.end());
    out.insert(out.end(), header_tail.begin(), header_tail.end());
    for (const ImageEntry& entry : entries) {
        where.record_offsets.push_back(out.size());
        uint8_t name[13] = {};
        // Thirteen characters fill the field with no NUL; shorter names keep the array's zeros as
        // padding.
        for (std::size_t i = 0; i < entry.name.size() && i < 13; ++i) name[i] = static_cast<uint8_t>(entry.name[i]);
        out.insert(out.end(), name, name + 13);
        put16(out, entry.file_time);
        put16(out, entry.file_date);
        put32(out, entry.original_size);
        // The 4 is the length field in front of the stream: 100 stream bytes give 104.
        put32(out, entry.packed_size.value_or(static_cast<uint32_t>(4 + entry.stream.size())));
        put16(out, entry.crc16);
        out.insert(out.end(), entry.reserved.begin(), entry.reserved.end());
        where.data_offsets.push_back(out.size());
        // The data offset is already noted, so both offset lists keep one element per entry; for a
        // folder it equals the start of whatever follows.
        if (!entry.has_data) continue;
        put32(out, entry.length_field.value_or(entry.original_size));
        out.insert(out.end(), entry.stream.begin(), entry.stream.end());
    }
    where.trailer_offset = out.size();
    put16(out, entry_count.value_or(static_cast<uint16_t>(entries.size())));
    out.insert(out.end(), after_trailer.begin(), after_trailer.end());
    if (layout != nullptr) *layout = where;
    return out;
}

std::vector<uint8_t> fake_program_image(std::size_t size) { return fake_program_image(size, default_config()); }

std::vector<uint8_t> fake_program_image(std::size_t size, const InstallerConfig& config) {
    std::vector<uint8_t> image(size, 0);
    std::mt19937 random(12345);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(random());
    if (size > 0) image[0] = 'M';
    if (size > 1) image[1] = 'Z';
    // Near misses of the signature, as a program's own data could hold:
    // the four leading bytes with every fifth byte but 0x01.
    for (std::size_t at = 64; at + 5 <= size; at += 997) {
        image[at] = 0x01;
        image[at + 1] = 0x56;
        image[at + 2] = 0x51;
        image[at + 3] = 0x58;
        image[at + 4] = 0x02;
    }
    if (size >= smallest_image_with_config) {
        const std::vector<uint8_t> data = installer_data_bytes(config);
        // Copied over the near misses, so with 6,000 bytes only the one at 64 remains. The
        // signature check below comes last and covers the copied data too.
        std::copy(data.begin(), data.end(), image.begin() + installer_data_offset);
    }
    // Break any accidental signature of the random bytes.
    for (std::size_t i = 0; i + 5 <= size; ++i)
        if (image[i] == 0x01 && image[i + 1] == 0x56 && image[i + 2] == 0x51 && image[i + 3] == 0x58 &&
            image[i + 4] == 0x01)
            image[i + 4] = 0x00;
    return image;
}

std::vector<uint8_t> random_bytes(std::size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    // The C++ standard fixes this generator's output, so a seed gives the same bytes on every
    // host, which a library distribution would not promise.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() >> 13);
    return bytes;
}

std::vector<uint8_t> text_bytes(std::size_t size, uint32_t seed) {
    static const char* const words[] = {
        "the",   "installer", "reads",      "its",         "own",       "file",     "and",  "unpacks",
        "every", "entry",     "into",       "destination", "directory", "with",     "CRC",  "window",
        "block", "code",      "length",     "offset",      "of",        "a",        "to",   "DOS",
        "drive", "C:\\",      "README.TXT", "1992",        "\r\n",      "\r\n\r\n", "    ", "==========",
    };
    std::mt19937 random(seed);
    std::vector<uint8_t> out;
    // The longest word has 11 characters and a separator follows it, so the text overshoots size
    // by at most 11 bytes and the buffer never has to grow.
    out.reserve(size + 16);
    while (out.size() < size) {
        const char* word = words[random() % (sizeof(words) / sizeof(words[0]))];
        for (const char* c = word; *c != 0; ++c) out.push_back(static_cast<uint8_t>(*c));
        out.push_back(random() % 7 == 0 ? ',' : ' ');
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> read_host_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void write_host_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot create " + path);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dosfx-test-XXXXXX").string();
    // mkdtemp writes the unique letters into pattern itself, so pattern holds the real path only
    // after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failed removal instead of throwing; an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace testkit
