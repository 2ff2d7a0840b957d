// dosfx build: files in, installer out.
//
// The installer file is the program image with its configuration record
// filled in, then the archive:
//
//   archive_header  01 56 51 58 01, then seven bytes of the builder's own
//                   (the installer never reads them):
//                     +5  1      the layout of these bytes
//                     +6  3      dosfx's version: major, minor, patch
//                     +9  1      the encoder level: 0 fast, 1 normal, 2 best
//                    +10  2      zero
//   per file        ArchiveEntry (name, DOS time and date of the file's
//                   modification in local time, sizes, CRC-16, 12 zero
//                   bytes), then the packed data: the 4-byte length and
//                   the -lh5- stream
//   trailer         the number of files, 2 bytes
//
// Nothing is written until every input has been checked: a refused build
// leaves no file behind.  The installer is written to a temporary file
// next to OUT, decoded back by the installer's own code, and only then
// renamed to OUT, without replacing a file that is there unless --force
// says so.  The same inputs always give the same bytes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "installer/archive.h"
#include "installer/installer_config.h"
#include "platform/host/host_platform.h"
#include "tools/dosfx/build_settings.h"
#include "tools/dosfx/commands.h"
#include "tools/dosfx/config_record.h"
#include "tools/dosfx/dos_names.h"
#include "tools/dosfx/program_image.h"
#include "tools/dosfx/intro_screen.h"
#include "tools/dosfx/lzh_archive.h"
#include "tools/dosfx/output_file.h"
#include "tools/dosfx/text_format.h"
#include "unpack/extract.h"

#ifndef DOSFX_VERSION_MAJOR
// Turns a build request into a checked installer file. Faults in settings, image, files and
// introduction are gathered and reported together before any input is packed; an unreadable INI
// file, image or archive ends the run at once, as does each failure after that point. A list of
// input files carries names, sizes, stamps, data, CRCs and streams from one step to the next. The
// configuration record is copied out of the image, filled in and copied back before the archive is
// appended. The whole installer is assembled in memory, and only the packing runs on several
// threads.
#define DOSFX_VERSION_MAJOR 0
#define DOSFX_VERSION_MINOR 0
#define DOSFX_VERSION_PATCH 0
#endif

namespace dosfx {

namespace fs = std::filesystem;

namespace {

// Used to search the image for a false match and to begin the archive. build_command spells the
// same bytes again in armed for the installer's own search, so the two must change together.
constexpr uint8_t signature[archive_signature_length] = {0x01, 0x56, 0x51, 0x58, 0x01};
constexpr uint8_t builder_layout = 1;
// An image of N bytes puts the signature at offset N, and its five bytes must still lie inside the
// search window: 39,995 + 5 = 40,000.
constexpr std::size_t largest_program_image = search_window - archive_signature_length;  // 39,995
constexpr std::size_t most_entries = 32767;
constexpr uint64_t exact_progress_limit = 21474836;   // done x 100 stays within 32 bits
constexpr uint64_t largest_installer = 2147483647;   // the installer seeks with signed 32-bit offsets
constexpr uint64_t auto_cluster = 4096;               // a FAT16 hard disk of up to 256 MB
constexpr uint64_t auto_margin = 16384;

void error_line(const std::string& message) { std::fprintf(stderr, "dosfx: %s\n", message.c_str()); }
void warning_line(const std::string& message) { std::fprintf(stderr, "dosfx: warning: %s\n", message.c_str()); }

// Names the setting with its origin, so that the user can tell a line of the INI file from an
// option.
std::string about(const char* key, const Setting& setting) { return std::string(key) + " (" + setting.origin + ")"; }

// An empty file gives an empty vector, not nullopt; nullopt means the open or a read failed, and
// why is then set.
std::optional<std::vector<uint8_t>> read_bytes_of(const std::string& path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        why = "a read failed";
        return std::nullopt;
    }
    return bytes;
}

// Where a plain file's path leads, or why it does not lead to one.
std::string plain_file_problem(const std::string& path) {
    std::error_code ec;
    // Follows symbolic links, so a link to a plain file is accepted as one.
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) return "no such file";
    if (fs::is_directory(status)) return "a directory; only plain files can be packed (name the files in it)";
    if (!fs::is_regular_file(status)) return "not a plain file";
    return {};
}

// The member pointers let one loop convert, check and store every text, and let a later loop find
// which field a stray signature begins in. limit counts CP437 bytes, after the conversion.
struct TextField {
    const char* key;
    std::optional<Setting> Settings::*setting;
    ConfigText InstallerConfig::*field;
    uint16_t limit;
    const char* why_limit;
    bool control_glyphs;  // shown only on the screen, never on the console
};

const TextField text_fields[] = {
    {"title", &Settings::title, &InstallerConfig::title, text_limit, "its field", true},
    {"destination", &Settings::destination, &InstallerConfig::destination, destination_limit,
     "the prompt appends a backslash in its 75-byte field", false},
    {"done-message", &Settings::done_message, &InstallerConfig::done_message, done_message_limit,
     "the completion box must fit on the screen", true},
    {"exit-message", &Settings::exit_message, &InstallerConfig::exit_message, text_limit, "its field", false},
    {"contact", &Settings::contact, &InstallerConfig::contact_text, text_limit, "its field", false},
};

// strnlen stops at the field's end, so a text that fills the field without a zero byte is still
// read correctly.
std::string text_of(const ConfigText& field) {
    return std::string(field.text, strnlen(field.text, sizeof field.text));
}

// The text must fit the field: the caller has already held it to the limit in text_fields.
// Clearing first keeps a shorter text from leaving the tail of the one in the image.
void set_text(ConfigText& field, const std::string& text) {
    std::memset(field.text, 0, sizeof field.text);
    std::memcpy(field.text, text.data(), text.size());
}

// What the installer's destination prompt makes of the default it offers.
void check_destination_form(const std::string& text, const Setting& setting, std::vector<std::string>& warnings) {
    // Whatever is found here is only a warning; the text goes into the record as given.
    const std::string name = about("destination", setting);
    if (text.empty()) {
        warnings.push_back(name + ": empty; the installer refuses it until the user types a destination");
        return;
    }
    const bool drive = text.size() >= 2 && text[1] == ':' &&
                       ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    // "C:" , "C:TEMP" and "\DIR" all end up here, while "c:\DIR" has the right form and goes on to
    // the test for a lower-case letter.
    if (!drive || text.size() < 3 || text[2] != '\\')
        warnings.push_back(name + ": '" + text + "' is not of the form D:\\DIR; the installer takes it as it stands, "
                                                 "relative to the current drive or directory");
    else if (text[0] >= 'a' && text[0] <= 'z')
        warnings.push_back(name + ": the drive letter '" + text.substr(0, 1) +
                           "' is lower case, which names no drive for the installer; write it in capitals");
    // The backslash and the colon are left out of the set because a full path needs them. Only the
    // first offending character is reported.
    const std::size_t bad = text.find_first_of(" \"*+,/;<=>?[]^|");
    if (bad != std::string::npos)
        warnings.push_back(name + ": '" + text.substr(bad, 1) + "' cannot be part of a DOS path, and the prompt "
                                                                "does not let the user type it");
    // Texts of 63 to 73 characters get this warning; longer ones were refused before this function
    // was called.
    if (text.size() > 62)
        warnings.push_back(name + ": " + std::to_string(text.size()) +
                           " characters; the prompt's field shows only the first 62");
}

// Takes more words than the command line's validator, which lets only yes and no through. nullopt
// means the word is unknown, and the caller makes that an error.
std::optional<bool> yes_or_no(const std::string& value) {
    const std::string v = upper_case_name(value);
    if (v == "YES" || v == "TRUE" || v == "ON" || v == "1") return true;
    if (v == "NO" || v == "FALSE" || v == "OFF" || v == "0") return false;
    return std::nullopt;
}

// Filled in stages: name, size and stamp while the inputs are checked, data and CRC when they are
// read, stream when they are packed. The fields a stage needs must be set by the one before it.
struct InputFile {
    std::string path;  // as given
    std::string dos_name;
    // First the size the file system reports, then replaced by the number of bytes actually read.
    uint64_t size = 0;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
    std::vector<uint8_t> data;
    // The bare -lh5- stream; the 4-byte length in front of it is added only when the archive is
    // put together, which is why sizes elsewhere are 4 + stream.size().
    std::vector<uint8_t> stream;
    uint16_t crc = 0;
    // Points into the vectors of imported in build_command and owns nothing, so those vectors must
    // neither grow nor go away while the files are in use.
    ImportedMember* member = nullptr;  // a member of an --import archive
};

// The file's modification time in local time, as DOS packs it; DOS
// counts from 1980 to 2107, and a time outside is moved to the nearer end.
void stamp_from_mtime(InputFile& file, std::vector<std::string>& warnings) {
    struct stat info {};
    if (::stat(file.path.c_str(), &info) != 0) return;
    std::tm local{};
    const time_t when = info.st_mtime;
    localtime_r(&when, &local);
    int year = local.tm_year + 1900;
    if (year < 1980) {
        warnings.push_back(file.path + ": modified before 1980, which DOS cannot date; stamped 1980-01-01 00:00:00");
        // A zeroed tm means January at midnight, but its day is 0, which is no day in a DOS date,
        // so the day is set to 1.
        local = std::tm{};
        local.tm_mday = 1;
        year = 1980;
    } else if (year > 2107) {
        warnings.push_back(file.path + ": modified after 2107, which DOS cannot date; stamped 2107-12-31 23:59:58");
        local = std::tm{};
        local.tm_mon = 11, local.tm_mday = 31, local.tm_hour = 23, local.tm_min = 59, local.tm_sec = 58;
        year = 2107;
    }
    // Hours take the top 5 bits, minutes 6 and two-second units 5: 13:45:30 gives 26624 + 1440 +
    // 15 = 28079. The cap at 59 keeps a leap second of 60 from being stored as unit 30, beyond the
    // last valid one.
    file.dos_time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | std::min(local.tm_sec, 59) / 2);
    // Years since 1980 take the top 7 bits, the month 4 and the day 5: 2024-03-15 gives 22528 + 96
    // + 15 = 22639. tm counts months from 0 and DOS from 1, hence the + 1.
    file.dos_date = static_cast<uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

// crc16_update is given a 16-bit length, so the data goes in by pieces of at most 32,768 bytes
// with the CRC carried along: 70,000 bytes go as 32,768, 32,768 and 4,464. Empty data gives 0.
uint16_t crc_of(const std::vector<uint8_t>& data) {
    uint16_t crc = 0;
    for (std::size_t at = 0; at < data.size(); at += 32768)
        crc = crc16_update(crc, data.data() + at,
                           static_cast<uint16_t>(std::min<std::size_t>(32768, data.size() - at)));
    return crc;
}

// 500 of 2,000 bytes gives "25.0%". With nothing packed yet, or only empty files, there is no
// ratio and the dash avoids a division by zero.
std::string ratio_of(uint64_t packed, uint64_t original) {
    if (original == 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(packed) / static_cast<double>(original));
    return text;
}

// The progress bar on a terminal: bytes of the files packed so far and
// the ratio they reached.
class Progress {
public:
    // Draws the empty bar at once, before the first file reports anything.
    Progress(bool shown, uint64_t total) : shown_(shown), total_(total) { draw(); }
    // A file packed: in bytes more than advance() counted, of its size.
    void add(uint64_t in, uint64_t size, uint64_t out) {
        // Called from the packing threads, so the counters and the drawing share one lock. done_
        // takes only what advance() has not counted yet, while finished_ and packed_ grow by whole
        // files, which keeps the ratio from mixing in half-packed ones.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ += in;
        finished_ += size;
        packed_ += out;
        draw();
    }
    // Bytes of a file still being packed; the ratio counts whole files.
    void advance(uint64_t in) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ += in;
        draw();
    }
    // Wipes the bar so that later messages start on a clean line. It takes no lock, so it must be
    // called after the packing threads have been joined.
    void finish() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }

private:
    // The caller must hold mutex_; only the constructor draws without it, when no other thread can
    // know the object yet.
    void draw() {
        if (!shown_) return;
        constexpr int width = 30;
        // Rounds down: 2,500 of 10,000 bytes fills 7 of the 30 places and shows 25%. A total of 0
        // would divide by zero, so it counts as complete.
        const int filled = total_ == 0 ? width : static_cast<int>(done_ * width / total_);
        const int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "\r\033[Kpacking [%s] %3d%%  %s of %s bytes, packed to %s", bar.c_str(), percent,
                     thousands(done_).c_str(), thousands(total_).c_str(), ratio_of(packed_, finished_).c_str());
        std::fflush(stderr);
    }

    bool shown_;
    uint64_t total_;
    uint64_t done_ = 0;
    uint64_t finished_ = 0;  // of the files packed completely
    uint64_t packed_ = 0;
    std::mutex mutex_;
};

// Packs every file, on as many threads as the machine has; each file's
// stream depends on its bytes and the level only.
void pack_all(std::vector<InputFile>& files, lh5::Level level, Progress& progress) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // Each next++ hands an index to one thread only, so files[i] and its member need no lock.
        // A thread stops at the first index past the end.
        for (std::size_t i = next++; i < files.size(); i = next++) {
            // An imported -lh5- member keeps its own stream.
            if (files[i].member != nullptr && !files[i].member->stream.empty())
                files[i].stream = std::move(files[i].member->stream);
            // The encoder's callback is taken as a running total, so only the difference goes to
            // the bar: totals of 1,000 and then 3,000 add 1,000 and 2,000.
            uint64_t reported = 0;
            const auto parsed = [&](std::size_t bytes) {
                progress.advance(bytes - reported);
                reported = bytes;
            };
            // Encodes only where no imported stream was moved in above. In that other case the
            // callback never runs, reported stays 0 and the next line counts the whole file at
            // once.
            if (files[i].stream.empty()) files[i].stream = lh5::encode_lh5(files[i].data, level, parsed);
            progress.add(files[i].size - reported, files[i].size, 4 + files[i].stream.size());
        }
    };
    // hardware_concurrency may return 0, which the clamp raises to 1, and more threads than files
    // would have nothing to do. The inner max keeps the upper bound at 1 for an empty list, since
    // clamp needs its bounds in order.
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(files.size(), 1));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread does a share of the work itself. All threads are
    // joined before the return, as they use this function's local variables by reference.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

// Low byte first, the order DOS programs use: 0x1234 becomes 34 12.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// write may take only part of the bytes, so the loop goes on from where it stopped, and a call
// interrupted by a signal is tried again. On failure errno is left for the caller's message.
bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Decodes every entry of the written file with the installer's own
// extraction and compares the CRC-16 with that of the input.
std::string verify_written(const std::string& path, const std::vector<InputFile>& files,
                           const std::vector<uint32_t>& data_offsets) {
    const FileHandle handle = host::open_host_file(path);
    if (handle == no_handle) return "cannot be opened again to be checked";
    std::string problem;
    for (std::size_t i = 0; i < files.size() && problem.empty(); ++i) {
        // The offset is that of the 4-byte length field, not of the stream behind it, so the
        // packed size passed on counts those 4 bytes too.
        seek_file(handle, static_cast<int32_t>(data_offsets[i]), SeekOrigin::start);
        const uint32_t packed_size = static_cast<uint32_t>(4 + files[i].stream.size());
        const ExtractOutcome extracted =
            extract_entry(handle, nullptr, packed_size, static_cast<uint32_t>(files[i].size), nullptr);
        const ExtractResult result = extracted.result;
        // Told apart from a wrong result, because it says nothing about the file. For an imported
        // member the CRC compared below is the one that came with the archive, so a stream taken
        // over unchanged is checked as well.
        if (result == ExtractResult::no_memory)
            problem = "out of memory while checking it";
        else if (result != ExtractResult::ok || extracted.crc != files[i].crc)
            problem = files[i].dos_name + " does not decode to its own bytes";
    }
    close_file(handle);
    // Empty when every entry decoded to its CRC; otherwise the first problem, since the loop stops
    // there.
    return problem;
}

}  // namespace

// The order of the steps matters, as they share record: the texts come before the introduction,
// which may show the title and destination, and the files come before it too, because the
// automatic space requirement is the sum over them.
int build_command(const BuildRequest& request) {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    // Warnings are cleared once printed, so that a later call does not repeat them.
    const auto report = [&] {
        for (const std::string& w : warnings) warning_line(w);
        for (const std::string& e : errors) error_line(e);
        warnings.clear();
    };

    // --- settings: the INI file, then the options over it ----------------
    IniFile ini;
    if (request.config && !read_build_ini(*request.config, ini, errors)) {
        report();
        return build_exit_refused;
    }
    Settings settings = ini.settings;
    // An option replaces the INI file's value for the same setting, and settings without an option
    // keep the file's value.
    settings.override_with(request.options);
    std::vector<Setting> file_list;
    if (!request.files.empty())
        for (const std::string& f : request.files) file_list.push_back(Setting{f, "the command line"});
    else
        file_list = ini.files;

    // --- OUT --------------------------------------------------------------
    const std::string& output = request.output;
    {
        std::error_code ec;
        // Looks at a symbolic link itself and not at its target, so even a link that leads nowhere
        // counts as existing and needs --force.
        const fs::file_status status = fs::symlink_status(output, ec);
        if (const std::string refusal = output_refusal(output); !refusal.empty())
            errors.push_back(output + ": " + refusal);
        else if (fs::exists(status) && !request.force)
            errors.push_back(output + ": already exists; --force replaces it");
        // Made absolute first, because a bare name such as OUT.EXE has an empty parent path, which
        // would not pass as a directory.
        const fs::path parent = fs::absolute(output, ec).parent_path();
        if (!fs::is_directory(parent, ec))
            errors.push_back(output + ": its directory " + parent.string() + " does not exist");
        const std::string name = fs::path(output).filename().string();
        // Only a warning, since the name is usable on this machine. Upper-casing first lets
        // setup.exe pass.
        if (!dos_name_problem(upper_case_name(name)).empty())
            warnings.push_back(output + ": '" + name + "' is not a DOS 8.3 name; rename it before copying it to DOS");
    }

    // --- the program image and its record ---------------------------------
    std::vector<uint8_t> image;
    const std::string image_name = request.stub ? *request.stub : std::string(has_dos_program() ? "the built-in INSTALL.EXE" : "the built-in program image");
    if (request.stub) {
        std::string why = plain_file_problem(*request.stub);
        std::optional<std::vector<uint8_t>> bytes;
        if (why.empty()) bytes = read_bytes_of(*request.stub, why);
        // Ends the run at once, because the checks that follow need the bytes of the image.
        if (!bytes) {
            errors.push_back(*request.stub + ": " + why);
            report();
            return build_exit_refused;
        }
        image = std::move(*bytes);
    } else {
        image = default_program_image();
    }
    std::optional<std::size_t> record_offset;
    // Searched before the record is looked for, so that an installer given as the image is
    // reported as such.
    const auto found = std::search(image.begin(), image.end(), std::begin(signature), std::end(signature));
    if (found != image.end()) {
        errors.push_back(image_name + ": holds the archive signature 01 56 51 58 01 at offset " +
                         thousands(static_cast<uint64_t>(found - image.begin())) +
                         ": it is an installer already, or holds data the installer would take for its archive; "
                         "use the bare program image");
    } else {
        std::string why;
        record_offset = find_config_record(image, why);
        if (!record_offset) errors.push_back(image_name + ": " + why);
    }
    // An image of 39,996 bytes would have its signature end at byte 40,001, one past the window.
    if (image.size() > largest_program_image)
        errors.push_back(image_name + ": " + thousands(image.size()) +
                         " bytes; the archive signature behind it would end at byte " +
                         thousands(image.size() + archive_signature_length) +
                         ", beyond the first 40,000 bytes that the installer searches (a program image has at most " +
                         thousands(largest_program_image) + " bytes)");
    // Without a record in the image this stays all zero, and the checks below still run on it so
    // that their errors appear in the same report. Otherwise the image's own values remain for
    // whatever is not set.
    InstallerConfig record{};
    if (record_offset) std::memcpy(&record, image.data() + *record_offset, sizeof record);

    for (const TextField& f : text_fields) {
        const std::optional<Setting>& setting = settings.*f.setting;
        if (!setting) continue;
        std::string text;
        std::string why;
        // The length is measured after this conversion: an é is two bytes in UTF-8 but one in
        // CP437, and the limits count what the screen shows.
        if (!utf8_to_cp437(setting->value, f.control_glyphs, text, why)) {
            errors.push_back(about(f.key, *setting) + ": " + why);
            continue;
        }
        if (text.size() > f.limit) {
            errors.push_back(about(f.key, *setting) + ": " + std::to_string(text.size()) + " characters, at most " +
                             std::to_string(f.limit) + " (" + f.why_limit + ")");
            continue;
        }
        if (f.field == &InstallerConfig::destination) check_destination_form(text, *setting, warnings);
        set_text(record.*f.field, text);
    }

    // The automatic value has to wait until every file's size is known, so only the decision is
    // taken here.
    bool required_auto = true;
    if (settings.required && upper_case_name(settings.required->value) != "AUTO") {
        required_auto = false;
        const std::string& v = settings.required->value;
        const bool digits = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
        // Up to 18 digits always fit in 64 bits, so stoull cannot throw. Longer numbers become
        // UINT64_MAX, which the limit below refuses.
        const uint64_t bytes = !digits ? 0 : v.size() > 18 ? UINT64_MAX : std::stoull(v);
        if (!digits)
            errors.push_back(about("required", *settings.required) + ": '" + v +
                             "' is neither a number of bytes nor auto");
        else if (bytes > 2147483647)
            errors.push_back(about("required", *settings.required) + ": " + thousands(bytes) +
                             " bytes, at most 2,147,483,647 (the installer takes larger values as negative and never "
                             "checks the space; 0 turns the check off)");
        else
            record.required_bytes = static_cast<int32_t>(bytes);
    }
    // A setting that is absent leaves the image's own value in the record; one that is given but
    // not understood is an error.
    if (settings.stop_on_damage) {
        const std::optional<bool> yes = yes_or_no(settings.stop_on_damage->value);
        if (!yes)
            errors.push_back(about("stop-on-damage", *settings.stop_on_damage) + ": '" +
                             settings.stop_on_damage->value + "' is neither yes nor no");
        else
            record.stop_on_damage = *yes ? 1 : 0;
    }
    if (settings.overwrite) {
        const std::string v = upper_case_name(settings.overwrite->value);
        if (v == "ASK")
            record.overwrite_without_asking = 0;
        else if (v == "ALWAYS")
            record.overwrite_without_asking = 1;
        else
            errors.push_back(about("overwrite", *settings.overwrite) + ": '" + settings.overwrite->value +
                             "' is neither ask nor always");
    }

    // --- the files ------------------------------------------------------------
    std::vector<InputFile> files;
    // files, host_names and listed grow together, so one index means the same input in all three;
    // the loop over the files relies on it.
    std::vector<std::string> host_names;
    // Sized once and never resized, because each imported file keeps a pointer to its member in
    // here.
    std::vector<std::vector<ImportedMember>> imported(request.imports.size());
    std::vector<Setting> listed;  // file_list with the members in their places
    // Runs one turn past the last file, so that archives named after it are taken too. With files
    // A and B and import_after {1}, the turns add A, then the archive's members and B, then
    // nothing.
    for (std::size_t i = 0, a = 0; i <= file_list.size(); ++i) {
        // import_after must hold one rising position for each archive, as the command line's final
        // callback leaves it. When the files come from the INI file there is no common order, so
        // all archives go behind them.
        for (; a < request.imports.size() &&
               (request.files.empty() ? i == file_list.size() : request.import_after[a] == i); ++a) {
            std::string why;
            int status = 0;
            if (!read_lzh_archive(request.imports[a], imported[a], why, status)) {
                error_line(why);
                return status;
            }
            for (ImportedMember& m : imported[a]) {
                InputFile file;
                // Serves messages only and cannot be opened, which is why later steps test member
                // before they touch the file system.
                file.path = request.imports[a] + ": " + m.name;
                file.member = &m;
                files.push_back(file);
                host_names.push_back(m.name);
                listed.push_back(Setting{file.path, request.imports[a]});
            }
        }
        if (i == file_list.size()) break;
        InputFile file;
        file.path = file_list[i].value;
        files.push_back(file);
        // The directories are dropped; only the last part of the path becomes a DOS name.
        host_names.push_back(fs::path(file_list[i].value).filename().string());
        listed.push_back(file_list[i]);
    }
    file_list = std::move(listed);
    if (files.empty())
        errors.push_back("no files to pack: name them on the command line or in the [files] section of --config" +
                         std::string(request.imports.empty() ? "" : " (the --import archives hold none)"));
    if (files.size() > most_entries)
        errors.push_back(thousands(files.size()) + " files; an installer holds at most 32,767 (it counts its "
                                                   "entries with a signed 16-bit number)");
    // Worked out for the whole list at once, so mapped[i] belongs to files[i]. It is used only
    // with --rename, and then only for names that are not valid already.
    const std::vector<std::string> mapped = dos_names_for(host_names);
    std::map<std::string, std::string> path_of_name;
    std::vector<std::pair<std::string, std::string>> renamed;
    uint64_t total_size = 0;
    uint64_t required_estimate = auto_margin;
    for (std::size_t i = 0; i < files.size(); ++i) {
        InputFile& file = files[i];
        // A file of the INI file's list is named with its line.
        const std::string label =
            request.files.empty() && !file.member ? file_list[i].origin + ": " + file.path : file.path;
        const std::string problem = file.member ? std::string() : plain_file_problem(file.path);
        if (!problem.empty()) {
            errors.push_back(label + ": " + problem);
            continue;
        }
        const std::string upper = upper_case_name(host_names[i]);
        const std::string name_problem = dos_name_problem(upper);
        if (name_problem.empty()) {
            file.dos_name = upper;
        } else if (request.rename) {
            file.dos_name = mapped[i];
            renamed.emplace_back(file.path, file.dos_name);
        } else {
            errors.push_back(label + ": '" + host_names[i] + "' is not a DOS 8.3 name: " + name_problem +
                             " (--rename makes one up)");
            continue;
        }
        // emplace leaves an existing entry alone, so at then leads to the earlier file.
        // a/README.TXT and b/readme.txt both become README.TXT, and the second is reported.
        const auto [at, fresh] = path_of_name.emplace(file.dos_name, file.path);
        if (!fresh) {
            errors.push_back(label + ": its DOS name " + file.dos_name + " is also that of " + at->second +
                             "; an installer holds each name once");
            continue;
        }
        std::error_code ec;
        file.size = file.member ? file.member->size : fs::file_size(file.path, ec);
        if (file.size > 0xFFFFFFFFull - 4) {
            errors.push_back(label + ": " + thousands(file.size) + " bytes; a file of an installer has at most "
                                                                       "4,294,967,291");
            continue;
        }
        if (file.size > exact_progress_limit)
            warnings.push_back(label + ": " + thousands(file.size) +
                               " bytes; the installer's progress panel is exact up to 21,474,836 bytes a file and "
                               "shows a wrong percentage beyond");
        total_size += file.size;
        // Rounds up to whole clusters: 5,000 bytes count as 8,192, 4,096 stay 4,096 and an empty
        // file adds nothing. A single file of 5,000 bytes thus asks for 8,192 + 16,384 = 24,576.
        required_estimate += (file.size + auto_cluster - 1) / auto_cluster * auto_cluster;
        if (file.member)
            file.dos_time = file.member->dos_time, file.dos_date = file.member->dos_date;
        else
            stamp_from_mtime(file, warnings);
    }
    // Capped, because a larger sum would turn negative in the signed field.
    if (required_auto) record.required_bytes = static_cast<int32_t>(std::min<uint64_t>(required_estimate, 2147483647));

    // --- the introduction ---------------------------------------------------
    IntroScreen intro{};
    if (settings.intro) {
        const std::string& path = settings.intro->value;
        const std::string name = about("intro", *settings.intro) + ": " + path;
        std::string why = path.empty() ? "" : plain_file_problem(path);
        std::optional<std::vector<uint8_t>> bytes;
        if (why.empty() && !path.empty()) bytes = read_bytes_of(path, why);
        if (path.empty()) {
            errors.push_back(about("intro", *settings.intro) + ": no file given");
        } else if (!bytes) {
            errors.push_back(name + ": " + why);
        } else {
            switch (intro_format_of(path)) {
                case IntroFormat::screen_dump:
                    if (!intro_from_dump(*bytes, intro, why)) errors.push_back(name + ": " + why);
                    break;
                case IntroFormat::ansi: {
                    std::vector<std::string> art_warnings;
                    intro = intro_from_ansi(*bytes, art_warnings);
                    for (const std::string& w : art_warnings) warnings.push_back(name + ": " + w);
                    break;
                }
                case IntroFormat::text:
                    // Takes the title from the record, so the text settings must have been stored
                    // by now.
                    if (!intro_from_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                         text_of(record.title), intro, why))
                        errors.push_back(name + ": " + why);
                    break;
            }
        }
    } else {
        // Made from the finished values of the record, so that the screen agrees with what the
        // installer will do, whether a value came from an option, the INI file or the image.
        IntroFacts facts;
        facts.title = text_of(record.title);
        facts.destination = text_of(record.destination);
        facts.files = files.size();
        facts.required_bytes = record.required_bytes;
        facts.asks_before_overwriting = record.overwrite_without_asking == 0;
        intro = default_intro(facts);
    }
    std::memcpy(record.intro_screen, intro.data(), intro.size());
    record.entry_count = 0;

    if (record_offset) {
        // Overwrites the same bytes it was read from, so the image keeps its length and the size
        // check above still holds.
        std::memcpy(image.data() + *record_offset, &record, sizeof record);
        // The filled-in record is searched like the rest of the image: a
        // text or screen holding the signature would pass for the archive.
        const auto again = std::search(image.begin(), image.end(), std::begin(signature), std::end(signature));
        if (again != image.end()) {
            // Offset of the match within the record, which tells the setting to blame: the
            // introduction if it lies in the screen, else the text field whose bytes it starts in.
            const std::size_t at = static_cast<std::size_t>(again - image.begin()) - *record_offset;
            std::string where = at >= offsetof(InstallerConfig, intro_screen) &&
                                        at < offsetof(InstallerConfig, intro_screen) + screen_bytes
                                    ? "intro"
                                    : "a text";
            for (const TextField& f : text_fields) {
                const std::size_t start = static_cast<std::size_t>(
                    reinterpret_cast<const char*>(&(record.*f.field)) - reinterpret_cast<const char*>(&record));
                if (at >= start && at < start + config_text_size) where = f.key;
            }
            errors.push_back(where + ": holds the bytes 01 56 51 58 01, the archive signature, which the installer "
                                     "would take for its archive");
        }
    }

    // The one gate for all gathered errors. Up to here no output has been created; past it the
    // warnings are printed and every failure returns by itself.
    if (!errors.empty()) {
        report();
        return build_exit_refused;
    }
    report();

    // --- reading and packing --------------------------------------------------
    if (!prepare_extraction()) {
        error_line("out of memory");
        return exit_no_memory;
    }
    for (InputFile& file : files) {
        // A member arrives already read, with its CRC; its data is moved out and not copied, so
        // the member must not be read again.
        if (file.member) {
            file.data = std::move(file.member->data);
            file.crc = file.member->crc;
            continue;
        }
        std::string why;
        std::optional<std::vector<uint8_t>> bytes = read_bytes_of(file.path, why);
        if (!bytes) {
            error_line(file.path + ": cannot be read (" + why + ")");
            return build_exit_refused;
        }
        file.data = std::move(*bytes);
        file.size = file.data.size();  // as read, should it have changed since
        // Tested a second time, because the file may have grown since its size was first looked
        // up.
        if (file.size > 0xFFFFFFFFull - 4) {
            error_line(file.path + ": " + thousands(file.size) + " bytes; a file of an installer has at most "
                                                             "4,294,967,291");
            return build_exit_refused;
        }
        file.crc = crc_of(file.data);
    }
    // Added up again from the sizes as read. The bar reaches 100% only if this total equals what
    // the packing threads report.
    total_size = 0;
    for (const InputFile& file : files) total_size += file.size;
    // Shown only on a terminal, so that a log file does not fill up with control codes.
    Progress progress(!request.quiet && ::isatty(STDERR_FILENO), total_size);
    pack_all(files, request.level, progress);
    progress.finish();

    // --- the installer file ---------------------------------------------------
    std::vector<uint8_t> out = image;
    // Kept to be compared with the place where the installer's own search finds the signature.
    const std::size_t header_offset = out.size();
    out.insert(out.end(), std::begin(signature), std::end(signature));
    const uint8_t level_code = request.level == lh5::Level::fast ? 0 : request.level == lh5::Level::best ? 2 : 1;
    const uint8_t builder[7] = {builder_layout, DOSFX_VERSION_MAJOR, DOSFX_VERSION_MINOR, DOSFX_VERSION_PATCH,
                                level_code, 0, 0};
    out.insert(out.end(), builder, builder + sizeof builder);
    std::vector<uint32_t> data_offsets;
    uint64_t packed_total = 0;
    for (InputFile& file : files) {
        // Zeroed first, so the name is padded with zero bytes and the unused bytes of the entry
        // are the same in each build. A name in 8.3 form has at most 12 characters.
        ArchiveEntry entry{};
        std::memcpy(entry.name, file.dos_name.data(), file.dos_name.size());
        entry.file_time = file.dos_time;
        entry.file_date = file.dos_date;
        entry.original_size = static_cast<uint32_t>(file.size);
        entry.packed_size = static_cast<uint32_t>(4 + file.stream.size());
        entry.crc16 = file.crc;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
        out.insert(out.end(), bytes, bytes + sizeof entry);
        // Taken after the entry and before the length field, so it points at that field. The cap
        // only prevents a wrap; an installer that large is refused below, before an offset is
        // used.
        data_offsets.push_back(static_cast<uint32_t>(std::min<std::size_t>(out.size(), 0xFFFFFFFF)));
        // The length in front of the stream is the original size, not the packed one.
        put32(out, static_cast<uint32_t>(file.size));
        out.insert(out.end(), file.stream.begin(), file.stream.end());
        packed_total += 4 + file.stream.size();
        // Swapping with an empty vector gives the memory back at once, where clear() would keep
        // it. The check at the end needs only size, stream and CRC.
        std::vector<uint8_t>().swap(file.data);
    }
    // Fits, as more than 32,767 files were refused earlier.
    put16(out, static_cast<uint16_t>(files.size()));
    if (out.size() > largest_installer) {
        error_line(output + ": the installer would have " + thousands(out.size()) +
                   " bytes; the installer seeks through its file with signed 32-bit offsets, so it may have at most "
                   "2,147,483,647");
        return build_exit_refused;
    }
    // The installer's own search, over its own window.
    const uint16_t window = static_cast<uint16_t>(std::min<std::size_t>(out.size(), search_window));
    const char armed[] = {0x01, 0x56, 0x51, 0x58, 0x01, 0};
    // Runs the search the installer itself will run. A match anywhere but right behind the image
    // would make it read the wrong bytes as its archive.
    if (find_signature(armed, out.data(), window) != header_offset) {
        error_line("the archive is not where the installer looks for it; nothing written");
        return build_exit_failed;
    }

    // --- writing: a temporary file, checked, then renamed -------------------------
    TemporaryOutput temporary_output(output);
    if (temporary_output.fd() < 0) {
        error_line(output + ": " + temporary_output.error());
        return build_exit_failed;
    }
    const std::string& temporary = temporary_output.path();
    // Takes over the descriptor so that it can be closed here, where the result of close is still
    // part of the check.
    const int fd = temporary_output.take_fd();
    // fsync brings out errors that write alone may not report, such as a disk that turns out to be
    // full.
    const bool written = write_all(fd, out) && ::fsync(fd) == 0;
    // Saved before close, which may change errno. The message uses this value if writing failed,
    // and the newer one if only the close did.
    const int saved_errno = errno;
    if (::close(fd) != 0 || !written) {
        error_line(output + ": cannot be written (" + std::strerror(written ? errno : saved_errno) + ")");
        return build_exit_failed;
    }
    // Opens the file again by its path, after the close, and so reads what was really written. A
    // problem returns before place(), so OUT is not touched.
    const std::string problem = verify_written(temporary, files, data_offsets);
    if (!problem.empty()) {
        error_line(output + ": the check of the written installer failed: " + problem + "; nothing written");
        return build_exit_failed;
    }
    std::string why;
    // OUT may have appeared since the first check, so the rule about --force is applied once more
    // here.
    if (!temporary_output.place(request.force, why)) {
        error_line(output + ": " + why + (why == "already exists" ? " (it appeared while building; --force replaces it)" : ""));
        // The exit code depends on the exact text that place() puts in why; changing that wording
        // there changes the code returned here.
        return why == "already exists" ? build_exit_refused : build_exit_failed;
    }

    // The mapping and the summary go to standard output, while warnings, errors and the bar go to
    // standard error, so the two can be redirected apart.
    if (!request.quiet) {
        for (const auto& [path, name] : renamed) std::printf("%s -> %s\n", path.c_str(), name.c_str());
        std::printf("%s: %s %s, %s bytes in, %s bytes out (%s), installer of %s bytes\n", output.c_str(),
                    thousands(files.size()).c_str(), files.size() == 1 ? "file" : "files",
                    thousands(total_size).c_str(), thousands(packed_total).c_str(),
                    ratio_of(packed_total, total_size).c_str(), thousands(out.size()).c_str());
    }
    return build_exit_ok;
}

}  // namespace dosfx
