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
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "charset/cp437.h"
#include "hostlib/archive_bytes.h"
#include "hostlib/building/archive_writer.h"
#include "hostlib/building/build.h"
#include "hostlib/building/build_settings.h"
#include "hostlib/building/build_tree.h"
#include "hostlib/building/dos_names.h"
#include "hostlib/building/intro_screen.h"
#include "hostlib/building/program_image.h"
#include "hostlib/error_line.h"
#include "hostlib/input_file.h"
#include "hostlib/interchange/lzh_archive.h"
#include "hostlib/output/output_file.h"
#include "hostlib/reading/config_record.h"
#include "hostlib/shown_name.h"
#include "hostlib/text_format.h"
#include "hostlib/version.h"
#include "installer/archive.h"
#include "installer/folder_walk.h"
#include "installer/installer_config.h"
#include "installer/space_needed.h"
#include "platform/host/host_io.h"
#include "platform/host/host_platform.h"
#include "unpack/extract.h"
#include "unpack/fast_decoder.h"

namespace dosfx {

namespace fs = std::filesystem;

namespace {

constexpr auto& signature = signature_bytes;
constexpr uint8_t builder_layout = 1;
constexpr std::size_t largest_program_image = search_window - archive_signature_length;  // 39,995
constexpr std::size_t most_entries = 32767;
constexpr uint64_t auto_cluster = 4096;  // a FAT16 hard disk of up to 256 MB
constexpr uint64_t auto_margin = 16384;

std::string about(const char* key, const Setting& setting) { return std::string(key) + " (" + setting.origin + ")"; }

// Text inputs (an INI file, ANSI art, a text introduction) that no 80 x 25
// screen or set of settings comes near: refused unread.
constexpr uint64_t largest_text_input = 16u << 20;
std::string too_large_a_text(uint64_t size) {
    return thousands(size) + " bytes, far more than an 80 x 25 screen can show (at most 16 MiB are read)";
}

// Where a plain file's path leads, or why it does not lead to one.
std::string plain_file_problem(const std::string& path) {
    switch (host::file_kind(path, true)) {
        case host::FileKind::absent:
            return "no such file";
        case host::FileKind::directory:
            return "a directory; only plain files can be packed (name the files in it)";
        case host::FileKind::regular_file:
            return {};
        default:
            return "not a regular file";
    }
}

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

std::string text_of(const ConfigText& field) { return std::string(field.text, strnlen(field.text, sizeof field.text)); }

void set_text(ConfigText& field, const std::string& text) {
    std::memset(field.text, 0, sizeof field.text);
    std::memcpy(field.text, text.data(), text.size());
}

// What the installer's destination prompt makes of the default it offers.
void check_destination_form(const std::string& text, const Setting& setting, std::vector<std::string>& warnings) {
    const std::string name = about("destination", setting);
    if (text.empty()) {
        warnings.push_back(name + ": empty; the installer refuses it until the user types a destination");
        return;
    }
    const bool drive = text.size() >= 2 && text[1] == ':' &&
                       ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    if (!drive || text.size() < 3 || text[2] != '\\')
        warnings.push_back(name + ": '" + text +
                           "' is not of the form D:\\DIR; the installer takes it as it stands, "
                           "relative to the current drive or directory");
    else if (text[0] >= 'a' && text[0] <= 'z')
        warnings.push_back(name + ": the drive letter '" + text.substr(0, 1) +
                           "' is lower case, which names no drive for the installer; write it in capitals");
    const std::size_t bad = text.find_first_of(" \"*+,/;<=>?[]^|");
    if (bad != std::string::npos)
        warnings.push_back(name + ": '" + text.substr(bad, 1) +
                           "' cannot be part of a DOS path, and the prompt "
                           "does not let the user type it");
    if (text.size() > 62)
        warnings.push_back(name + ": " + std::to_string(text.size()) +
                           " characters; the prompt's field shows only the first 62");
}

std::optional<bool> yes_or_no(const std::string& value) {
    const std::string v = upper_case_name(value);
    if (v == "YES" || v == "TRUE" || v == "ON" || v == "1") return true;
    if (v == "NO" || v == "FALSE" || v == "OFF" || v == "0") return false;
    return std::nullopt;
}

struct InputFile {
    std::string path;  // as given
    std::string dos_name;
    uint64_t size = 0;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
    ImportedMember* member = nullptr;  // a member of an --import archive
    // In an installer with folders: the folders it lies in (their names as
    // given, outermost first), and whether it is a folder itself; then, laid
    // out, its depth (a file's folder's) and its path below the destination.
    std::vector<std::string> folder;
    bool is_folder = false;
    uint8_t level = 0;
    std::string dos_path;
    host::FileState checked;  // the file as its check found it
};

// The file's modification time in local time, as DOS packs it; DOS
// counts from 1980 to 2107, and a time outside is moved to the nearer end.
void stamp_from_mtime(InputFile& file, std::vector<std::string>& warnings) {
    if (!host::path_state(file.path, file.checked)) return;
    std::tm local = host::local_time(host::seconds_of(file.checked.modified_ns));
    int year = local.tm_year + 1900;
    if (year < 1980) {
        warnings.push_back(file.path + ": modified before 1980, which DOS cannot date; stamped 1980-01-01 00:00:00");
        local = std::tm{};
        local.tm_mday = 1;
        year = 1980;
    } else if (year > 2107) {
        warnings.push_back(file.path + ": modified after 2107, which DOS cannot date; stamped 2107-12-31 23:59:58");
        local = std::tm{};
        local.tm_mon = 11, local.tm_mday = 31, local.tm_hour = 23, local.tm_min = 59, local.tm_sec = 58;
        year = 2107;
    }
    file.dos_time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | std::min(local.tm_sec, 59) / 2);
    file.dos_date = static_cast<uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

// The progress bar on a terminal: bytes of the files packed so far and
// the ratio they reached.
class Progress {
  public:
    Progress(bool shown, uint64_t total) : shown_(shown), total_(total) { draw(); }
    // A file packed: in bytes more than advance() counted, of its size.
    void add(uint64_t in, uint64_t size, uint64_t out) {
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
    void finish() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }

  private:
    void draw() {
        if (!shown_) return;
        constexpr int width = 30;
        const int filled = total_ == 0 ? width : static_cast<int>(done_ * width / total_);
        const int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "\r\033[Kpacking [%s] %3d%%  %s of %s bytes, packed to %s", bar.c_str(), percent,
                     thousands(done_).c_str(), thousands(total_).c_str(), ratio_text(packed_, finished_).c_str());
        std::fflush(stderr);
    }

    bool shown_;
    uint64_t total_;
    uint64_t done_ = 0;
    uint64_t finished_ = 0;  // of the files packed completely
    uint64_t packed_ = 0;
    std::mutex mutex_;
};

// The check of the written file: every entry decoded with the
// installer's own extraction, its CRC-16 compared with that of the input.
// It runs on a thread of its own, each entry as soon as the packing has
// put it in the file whole, so that on two cores the check of a set of
// files all but ends with their packing.  The extraction's state is the
// core's, global, and the file goes through the host's DOS handles; while
// the check runs, nothing else in the process uses either.
class WrittenCheck {
  public:
    explicit WrittenCheck(std::string path) : path_(std::move(path)) {
        // The host decoder's CRC, which the packing sums its inputs with,
        // makes its tables when first asked: before a second thread can ask.
        const uint8_t none = 0;
        fast_crc16_update(0, &none, 0);
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: finish() checks every entry.
        }
    }
    WrittenCheck(const WrittenCheck&) = delete;
    WrittenCheck& operator=(const WrittenCheck&) = delete;
    ~WrittenCheck() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.clear();
            closing_ = true;
        }
        more_.notify_one();
        if (thread_.joinable()) thread_.join();
        if (handle_ != no_handle) close_file(handle_);
    }
    // An entry in the file whole (not a folder).
    void add(const ArchiveInput& entry) {
        bool was_empty;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            was_empty = queue_.empty();
            queue_.push_back(
                {entry.dos_name, entry.data_offset, entry.packed_size, static_cast<uint32_t>(entry.size), entry.crc});
        }
        // The thread waits only for an empty queue to fill.
        if (was_empty) more_.notify_one();
    }
    // Waits for every entry added to be checked; the first problem, or
    // empty when they all decode to their own bytes.
    std::string finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        more_.notify_one();
        if (thread_.joinable())
            thread_.join();
        else
            run();
        // Closed before the file is put in place.
        if (handle_ != no_handle) close_file(handle_);
        handle_ = no_handle;
        return problem_;
    }

  private:
    struct Entry {
        std::string dos_name;
        uint32_t data_offset;
        uint32_t packed_size;
        uint32_t size;
        uint16_t crc;
    };

    void run() {
        for (;;) {
            Entry entry;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                more_.wait(lock, [&] { return closing_ || !queue_.empty(); });
                if (queue_.empty()) return;
                entry = std::move(queue_.front());
                queue_.pop_front();
            }
            if (!problem_.empty()) continue;
            try {
                problem_ = check(entry);
            } catch (const std::bad_alloc&) {
                problem_ = "out of memory while checking it";
            }
        }
    }
    std::string check(const Entry& entry) {
        if (handle_ == no_handle) handle_ = host::open_host_file(path_);
        if (handle_ == no_handle) return "cannot be opened again to be checked";
        seek_file(handle_, static_cast<int32_t>(entry.data_offset), SeekOrigin::start);
        const ExtractOutcome extracted = extract_entry(handle_, nullptr, entry.packed_size, entry.size, nullptr);
        if (extracted.result == ExtractResult::no_memory) return "out of memory while checking it";
        if (extracted.result != ExtractResult::ok || extracted.crc != entry.crc)
            return entry.dos_name + " does not decode to its own bytes";
        return "";
    }

    const std::string path_;
    FileHandle handle_ = no_handle;  // the checking thread's
    std::string problem_;            // the checking thread's until it ends
    std::mutex mutex_;
    std::condition_variable more_;
    std::deque<Entry> queue_;
    bool closing_ = false;
    std::thread thread_;
};

// One build as its steps fill it in.  Every step adds what it finds wrong
// to errors and warnings; nothing is written until all of them are done
// and errors is empty.
struct Build {
    explicit Build(const BuildRequest& r) : request(r), imported(r.imports.size()) {}

    const BuildRequest& request;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    Settings settings;
    std::vector<Setting> file_list;  // the files as given, then with the members in their places
    std::vector<uint8_t> image;
    std::string image_name;
    std::optional<std::size_t> record_offset;
    InstallerConfig record{};
    bool required_auto = true;
    std::vector<InputFile> files;
    std::vector<std::string> host_names;
    std::vector<std::vector<ImportedMember>> imported;
    std::vector<std::pair<std::string, std::string>> renamed;  // path, DOS name made up by --rename
    uint64_t total_size = 0;
    std::size_t folders = 0;
    std::size_t longest_path = 0;  // below the destination
};

// The warnings, then the errors, each as its own line.
void report(Build& b) {
    for (const std::string& w : b.warnings) warning_line(w);
    for (const std::string& e : b.errors) error_line(e);
    b.warnings.clear();
}

int refuse(Build& b) {
    report(b);
    return build_exit_refused;
}

// The INI file, then the options over it; false when the INI file cannot
// be used.
bool read_settings(Build& b) {
    IniFile ini;
    if (b.request.config && !read_build_ini(*b.request.config, ini, b.errors)) return false;
    b.settings = ini.settings;
    b.settings.override_with(b.request.options);
    if (!b.request.files.empty())
        for (const std::string& f : b.request.files) b.file_list.push_back(Setting{f, "the command line"});
    else
        b.file_list = ini.files;
    return true;
}

void check_output(Build& b) {
    const std::string& output = b.request.output;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(host::fs_path(output), ec);
    const std::string refusal = output_refusal(output);
    if (!refusal.empty())
        b.errors.push_back(output + ": " + refusal);
    else if (fs::exists(status) && !b.request.force)
        b.errors.push_back(output + ": already exists; --force replaces it");
    const fs::path parent = fs::absolute(host::fs_path(output), ec).parent_path();
    if (refusal.empty() && !fs::is_directory(parent, ec))
        b.errors.push_back(output + ": its directory " + host::utf8_path(parent) + " does not exist");
    const std::string name = host::utf8_path(host::fs_path(output).filename());
    if (!dos_name_problem(upper_case_name(name)).empty())
        b.warnings.push_back(output + ": '" + name + "' is not a DOS 8.3 name; rename it before copying it to DOS");
}

std::string too_large_an_image(uint64_t size) {
    return thousands(size) + " bytes; the archive signature behind it would end at byte " +
           thousands(size + archive_signature_length) +
           ", beyond the first 40,000 bytes that the installer searches (a program image has at most " +
           thousands(largest_program_image) + " bytes)";
}

// The program image (--stub or the built-in one) and the record in it;
// false when a --stub cannot be read.
bool read_program_image(Build& b) {
    const std::optional<std::string>& stub = b.request.stub;
    b.image_name =
        stub ? *stub : std::string(has_dos_program() ? "the built-in INSTALL.EXE" : "the built-in program image");
    if (stub) {
        std::string why;
        std::optional<std::vector<uint8_t>> bytes = read_input(*stub, largest_program_image, too_large_an_image, why);
        if (!bytes) {
            b.errors.push_back(*stub + ": " + why);
            return false;
        }
        b.image = std::move(*bytes);
    } else {
        b.image = default_program_image();
    }
    const auto found = std::search(b.image.begin(), b.image.end(), signature.begin(), signature.end());
    if (found != b.image.end()) {
        b.errors.push_back(b.image_name + ": holds the archive signature 01 56 51 58 01 at offset " +
                           thousands(static_cast<uint64_t>(found - b.image.begin())) +
                           ": it is an installer already, or holds data the installer would take for its archive; "
                           "use the bare program image");
    } else {
        std::string why;
        b.record_offset = find_config_record(b.image, why);
        if (!b.record_offset) b.errors.push_back(b.image_name + ": " + why);
    }
    if (b.image.size() > largest_program_image)
        b.errors.push_back(b.image_name + ": " + too_large_an_image(b.image.size()));
    if (b.record_offset) std::memcpy(&b.record, b.image.data() + *b.record_offset, sizeof b.record);
    return true;
}

// The texts of the record, in code page 437 and within their fields.
void set_record_texts(Build& b) {
    for (const TextField& f : text_fields) {
        const std::optional<Setting>& setting = b.settings.*f.setting;
        if (!setting) continue;
        std::string text;
        std::string why;
        if (!utf8_to_cp437(setting->value, f.control_glyphs, text, why)) {
            b.errors.push_back(about(f.key, *setting) + ": " + why);
            continue;
        }
        if (text.size() > f.limit) {
            b.errors.push_back(about(f.key, *setting) + ": " + std::to_string(text.size()) + " characters, at most " +
                               std::to_string(f.limit) + " (" + f.why_limit + ")");
            continue;
        }
        if (f.field == &InstallerConfig::destination) check_destination_form(text, *setting, b.warnings);
        set_text(b.record.*f.field, text);
    }
}

// Members of an --import archive come without the texts of an installer:
// without an INI file, the texts not given are the program image's own,
// which the user hears of.
void note_image_texts(Build& b) {
    if (b.request.config || b.request.imports.empty()) return;
    std::string kept;
    for (const TextField& f : text_fields) {
        if (b.settings.*f.setting) continue;
        kept += std::string(kept.empty() ? "" : ", ") + f.key + " \"" +
                charset::cp437_to_utf8(text_of(b.record.*f.field)) + "\"";
    }
    if (!kept.empty())
        b.warnings.push_back("--import without --config: the texts not given are the program image's own: " + kept);
}

// required, stop-on-damage and overwrite.
void set_record_choices(Build& b) {
    const Settings& s = b.settings;
    if (s.required && upper_case_name(s.required->value) != "AUTO") {
        b.required_auto = false;
        const std::string& v = s.required->value;
        const bool digits = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
        // Leading zeros are part of the number; beyond them, more than 18
        // digits is more than any limit here.
        const std::string significant = digits ? v.substr(std::min(v.find_first_not_of('0'), v.size() - 1)) : v;
        const uint64_t bytes = !digits ? 0 : significant.size() > 18 ? UINT64_MAX : std::stoull(significant);
        if (!digits)
            b.errors.push_back(about("required", *s.required) + ": '" + v + "' is neither a number of bytes nor auto");
        else if (bytes > 2147483647)
            b.errors.push_back(about("required", *s.required) + ": " + thousands(bytes) +
                               " bytes, at most 2,147,483,647 (the installer takes larger values as negative and "
                               "never checks the space; 0 turns the check off)");
        else
            b.record.required_bytes = static_cast<int32_t>(bytes);
    }
    if (s.stop_on_damage) {
        const std::optional<bool> yes = yes_or_no(s.stop_on_damage->value);
        if (!yes)
            b.errors.push_back(about("stop-on-damage", *s.stop_on_damage) + ": '" + s.stop_on_damage->value +
                               "' is neither yes nor no");
        else
            b.record.stop_on_damage = *yes ? 1 : 0;
    }
    if (s.overwrite) {
        const std::string v = upper_case_name(s.overwrite->value);
        if (v == "ASK")
            b.record.overwrite_without_asking = 0;
        else if (v == "ALWAYS")
            b.record.overwrite_without_asking = 1;
        else
            b.errors.push_back(about("overwrite", *s.overwrite) + ": '" + s.overwrite->value +
                               "' is neither ask nor always");
    }
}

// The names in a target folder as the INI file gives it ("DOCS\\MANUAL",
// "\\" for the destination itself).
std::vector<std::string> folder_names(const std::string& text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\\' && text[i] != '/') continue;
        if (i > start) names.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return names;
}

// One file as given, or a directory as given with everything in it: the
// directory as a folder, its files by name, then its directories by name,
// depth first.  Symbolic links inside it are followed to files only: one
// to a directory could lead round in a circle or out of the tree.
void add_path(Build& b, const std::string& path, const std::vector<std::string>& folder, const Setting& given,
              std::vector<Setting>& listed) {
    std::error_code ec;
    const fs::path as_given = host::fs_path(path);
    std::string name = host::utf8_path(as_given.filename());
    if (name.empty() || name == "." || name == "..")
        name = host::utf8_path(fs::absolute(as_given, ec).lexically_normal().filename());
    const bool directory = host::file_kind(path, true) == host::FileKind::directory;
    InputFile file;
    file.path = path;
    file.folder = folder;
    file.is_folder = directory;
    b.files.push_back(file);
    b.host_names.push_back(name);
    listed.push_back(Setting{path, given.origin, given.folder});
    if (!directory) return;

    std::vector<std::string> inside = folder;
    inside.push_back(name);
    std::vector<std::pair<std::string, bool>> entries;  // name, a directory
    for (fs::directory_iterator it(as_given, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status link = it->symlink_status(ec);
        const bool is_directory = !fs::is_symlink(link) && fs::is_directory(link);
        if (fs::is_symlink(link) && fs::is_directory(it->status(ec))) {
            b.errors.push_back(host::utf8_path(it->path()) + ": a symbolic link to a directory, which is not followed");
            continue;
        }
        entries.emplace_back(host::utf8_path(it->path().filename()), is_directory);
    }
    if (ec) {
        b.errors.push_back(path + ": cannot be read (" + ec.message() + ")");
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& x, const auto& y) { return x.second != y.second ? !x.second : x.first < y.first; });
    for (const auto& [entry, is_directory] : entries)
        add_path(b, host::utf8_path(as_given / host::fs_path(entry)), inside, given, listed);
}

// The files in their order, the members of each --import archive in its
// place among them; the exit status when an archive cannot be imported.
std::optional<int> gather_files(Build& b) {
    const BuildRequest& request = b.request;
    std::vector<Setting> listed;
    for (std::size_t i = 0, a = 0; i <= b.file_list.size(); ++i) {
        for (; a < request.imports.size() &&
               (request.files.empty() ? i == b.file_list.size() : request.import_after[a] == i);
             ++a) {
            std::string why;
            int status = 0;
            if (!read_lzh_archive(request.imports[a], b.imported[a], why, status)) {
                error_line(why);
                return status;
            }
            for (ImportedMember& m : b.imported[a]) {
                InputFile file;
                std::string in_folder;
                for (const std::string& f : m.folder) in_folder += f + "/";
                file.path = shown(request.imports[a]) + ": " + shown(in_folder + m.name + (m.is_folder ? "/" : ""));
                file.member = &m;
                file.folder = m.folder;
                file.is_folder = m.is_folder;
                b.files.push_back(file);
                b.host_names.push_back(m.name);
                listed.push_back(Setting{file.path, request.imports[a]});
            }
        }
        if (i == b.file_list.size()) break;
        std::vector<std::string> folder;
        if (!b.file_list[i].folder.empty()) folder = folder_names(b.file_list[i].folder);
        add_path(b, b.file_list[i].value, folder, b.file_list[i], listed);
    }
    b.file_list = std::move(listed);
    if (b.files.empty())
        b.errors.push_back("no files to pack: name them on the command line or in the [files] section of --config" +
                           std::string(request.imports.empty() ? "" : " (the --import archives hold none)"));
    return std::nullopt;
}

// Each file: a plain file, its size within a record's, its date; then the
// DOS names of files and folders (made up with --rename), once per folder,
// the order of the records, and the space they need.
void check_files(Build& b) {
    std::vector<TreeInput> tree;
    std::vector<std::size_t> source;  // the file of each tree input
    for (std::size_t i = 0; i < b.files.size(); ++i) {
        InputFile& file = b.files[i];
        // A file of the INI file's list is named with its line.
        const std::string shown_path = file.member ? file.path : shown(file.path);
        const std::string label =
            b.request.files.empty() && !file.member ? b.file_list[i].origin + ": " + shown_path : shown_path;
        if (file.is_folder) {
            if (!file.member) stamp_from_mtime(file, b.warnings);
            if (file.member) file.dos_time = file.member->dos_time, file.dos_date = file.member->dos_date;
        } else {
            const std::string problem = file.member ? std::string() : plain_file_problem(file.path);
            if (!problem.empty()) {
                b.errors.push_back(label + ": " + problem);
                continue;
            }
            file.size = file.member ? file.member->size : host::file_size(file.path).value_or(0);
            if (file.size > 0xFFFFFFFFull - 4) {
                b.errors.push_back(label + ": " + thousands(file.size) +
                                   " bytes; a file of an installer has at most "
                                   "4,294,967,291");
                continue;
            }
            if (file.member)
                file.dos_time = file.member->dos_time, file.dos_date = file.member->dos_date;
            else
                stamp_from_mtime(file, b.warnings);
        }
        tree.push_back(TreeInput{file.folder, b.host_names[i], file.is_folder, label, file.path});
        source.push_back(i);
    }
    const TreeLayout layout = lay_out_tree(tree, b.request.rename, b.errors);
    b.renamed = layout.renamed;
    b.folders = layout.folders;
    b.longest_path = layout.longest_path;

    // The records in their order; need(4,096) as the installer counts it.
    std::vector<InputFile> laid_out;
    uint64_t need = space_margin;
    uint64_t in_folders = 0;
    for (const TreeEntry& entry : layout.entries) {
        InputFile file = b.files[source[entry.input]];
        file.dos_name = entry.dos_name;
        file.dos_path = entry.dos_path;
        file.level = entry.level;
        file.is_folder = entry.is_folder;
        if (file.is_folder) {
            file.size = 0;
            need += build_time_cluster;
            if (entry.level >= 2) ++in_folders;
        } else {
            b.total_size += file.size;
            need += round_to_cluster(static_cast<uint32_t>(std::min<uint64_t>(file.size, 0xFFFFFFFFull)),
                                     build_time_cluster);
            if (entry.level >= 1) ++in_folders;
        }
        laid_out.push_back(std::move(file));
    }
    need +=
        round_to_cluster(static_cast<uint32_t>(std::min<uint64_t>(in_folders * 32, 0xFFFFFFFFull)), build_time_cluster);
    need = std::min<uint64_t>(need, most_required);
    if (b.errors.empty()) b.files = std::move(laid_out);
    if (b.files.size() > most_entries)
        b.errors.push_back(thousands(b.files.size()) + (b.folders != 0 ? " files and folders" : " files") +
                           "; an installer holds at most 32,767 (installers of "
                           "earlier versions count their entries with a signed 16-bit number)");
    if (b.required_auto)
        b.record.required_bytes = static_cast<int32_t>(need);
    else if (b.record.required_bytes == static_cast<int32_t>(need))
        // The installer would take the figure for the automatic count and
        // count again on the drive: the mark keeps it as given.
        b.record.unused[fixed_requirement_mark] = 1;
}

// The installer refuses a destination that leaves no room for the longest
// path below it; the default should not be one.
void check_destination_room(Build& b) {
    const std::string destination = text_of(b.record.destination);
    if (destination.empty() || b.longest_path == 0 || !b.errors.empty()) return;
    std::size_t length = destination.size() - (destination.back() == '\\' ? 1 : 0) + 1 + b.longest_path;
    if (destination.size() < 2 || destination[1] != ':') length += 2;
    if (length > longest_target_path)
        b.warnings.push_back((b.settings.destination ? about("destination", *b.settings.destination)
                                                     : std::string("the destination of ") + b.image_name) +
                             ": '" + destination + "' leaves room for paths of " +
                             std::to_string(b.longest_path - (length - longest_target_path)) +
                             " characters below it, and the longest is " + std::to_string(b.longest_path) +
                             "; the installer refuses it until the user types a shorter one (DOS creates paths of at "
                             "most 81 characters)");
}

// A tree needs a program that reads folder records.
void check_tree_reader(Build& b) {
    if (b.folders == 0 || !b.record_offset) return;
    const std::size_t mark_at = *b.record_offset + sizeof(InstallerConfig);
    const char mark[] = "dosfx-t1";
    if (b.image.size() < mark_at + tree_reader_mark_size ||
        std::memcmp(b.image.data() + mark_at, mark, tree_reader_mark_size) != 0)
        b.errors.push_back(b.image_name +
                           ": reads no folders (an INSTALL.EXE of an earlier dosfx, or another program), and the files "
                           "are in folders; use the built-in INSTALL.EXE or one that reads them");
}

// The introduction screen from --intro, or the default one made from the
// settings.
void make_intro(Build& b) {
    IntroScreen intro{};
    const std::optional<Setting>& setting = b.settings.intro;
    if (!setting) {
        IntroFacts facts;
        facts.title = text_of(b.record.title);
        facts.destination = text_of(b.record.destination);
        facts.files = b.files.size();
        facts.required_bytes = b.record.required_bytes;
        facts.asks_before_overwriting = b.record.overwrite_without_asking == 0;
        intro = default_intro(facts);
    } else if (setting->value.empty()) {
        b.errors.push_back(about("intro", *setting) + ": no file given");
    } else {
        const std::string& path = setting->value;
        const std::string name = about("intro", *setting) + ": " + path;
        const IntroFormat format = intro_format_of(path);
        std::string why;
        // A screen dump is 4,000 bytes exactly; a larger one is refused unread.
        const std::optional<std::vector<uint8_t>> bytes =
            format == IntroFormat::screen_dump ? read_input(path, screen_bytes, not_a_screen_dump, why)
                                               : read_input(path, largest_text_input, too_large_a_text, why);
        if (!bytes) {
            b.errors.push_back(name + ": " + why);
        } else {
            switch (format) {
                case IntroFormat::screen_dump:
                    if (!intro_from_dump(*bytes, intro, why)) b.errors.push_back(name + ": " + why);
                    break;
                case IntroFormat::ansi: {
                    std::vector<std::string> art_warnings;
                    std::vector<uint8_t> art = *bytes;
                    if (!ansi_from_utf8(art, why)) {
                        b.errors.push_back(name + ": " + why);
                        break;
                    }
                    intro = intro_from_ansi(art, art_warnings);
                    for (const std::string& w : art_warnings) b.warnings.push_back(name + ": " + w);
                    break;
                }
                case IntroFormat::text:
                    if (!intro_from_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                         text_of(b.record.title), intro, why))
                        b.errors.push_back(name + ": " + why);
                    break;
            }
        }
    }
    std::memcpy(b.record.intro_screen, intro.data(), intro.size());
    b.record.entry_count = 0;
}

// The filled-in record into the image, which is then searched again: a
// text or screen holding the signature would pass for the archive.
void place_record(Build& b) {
    if (!b.record_offset) return;
    std::memcpy(b.image.data() + *b.record_offset, &b.record, sizeof b.record);
    const auto again = std::search(b.image.begin(), b.image.end(), signature.begin(), signature.end());
    if (again == b.image.end()) return;
    const std::size_t at = static_cast<std::size_t>(again - b.image.begin()) - *b.record_offset;
    std::string where =
        at >= offsetof(InstallerConfig, intro_screen) && at < offsetof(InstallerConfig, intro_screen) + screen_bytes
            ? "intro"
            : "a text";
    for (const TextField& f : text_fields) {
        const std::size_t start = static_cast<std::size_t>(reinterpret_cast<const char*>(&(b.record.*f.field)) -
                                                           reinterpret_cast<const char*>(&b.record));
        if (at >= start && at < start + config_text_size) where = f.key;
    }
    b.errors.push_back(where +
                       ": holds the bytes 01 56 51 58 01, the archive signature, which the installer "
                       "would take for its archive");
}

// The installer's own search, over its own window: only the image and the
// signature lie before the archive's header ends.
bool installer_finds_its_archive(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> front = image;
    front.insert(front.end(), signature.begin(), signature.end());
    const uint16_t window = static_cast<uint16_t>(std::min<std::size_t>(front.size(), search_window));
    char armed[archive_signature_length + 1] = {};  // the signature as find_signature takes it: NUL-terminated
    std::copy(signature.begin(), signature.end(), armed);
    return find_signature(armed, front.data(), window) == image.size();
}

std::vector<ArchiveInput> archive_inputs(const std::vector<InputFile>& files) {
    std::vector<ArchiveInput> inputs;
    for (const InputFile& file : files) {
        ArchiveInput input;
        input.path = file.path;
        input.dos_name = file.dos_name;
        if (file.is_folder)
            input.tree_kind = tree_kind_folder, input.level = file.level;
        else if (file.level != 0)
            input.tree_kind = tree_kind_file, input.level = file.level;
        input.dos_time = file.dos_time;
        input.dos_date = file.dos_date;
        if (file.member) {
            // An imported -lh5- member's stream goes in as it stands; a
            // member of another method is decoded as it is packed.
            input.open = file.member->open;
            input.stored = file.member->stored;
            input.size = file.member->size;
            input.crc = file.member->crc;
        }
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// Reads and packs every file into fd, the installer file; an exit status
// other than build_exit_ok when that fails (reported, and fd closed).
int pack_into(Build& b, int fd, std::vector<ArchiveInput>& inputs, ArchiveWriteResult& packed, WrittenCheck& check) {
    const std::string& output = b.request.output;
    const lh5::Level level = b.request.level;
    const uint8_t level_code = level == lh5::Level::fast ? 0 : level == lh5::Level::best ? 2 : 1;
    const uint8_t header[12] = {signature[0],
                                signature[1],
                                signature[2],
                                signature[3],
                                signature[4],
                                builder_layout,
                                version_major,
                                version_minor,
                                version_patch,
                                level_code,
                                0,
                                0};
    Progress progress(!b.request.quiet && host::is_terminal(2), b.total_size);
    packed = write_archive(
        fd, b.image, header, inputs, level,
        [&](uint64_t in, const ArchiveInput* finished) {
            if (finished)
                progress.add(in, finished->size, finished->packed_size);
            else
                progress.advance(in);
        },
        [&](const ArchiveInput& entry) { check.add(entry); });
    progress.finish();
    if (packed.error.empty()) return build_exit_ok;
    ::close(fd);
    error_line(packed.refused ? packed.error : output + ": " + packed.error);
    return packed.status;
}

// The written installer on its way to the disk, on a thread of its own:
// fsync of a large installer takes about as long as decoding it back, and
// the check reads it through the cache meanwhile.  Then closes fd.
class DiskWrite {
  public:
    explicit DiskWrite(int fd) : fd_(fd) {
        try {
            thread_ = std::thread([this] { sync(); });
        } catch (const std::system_error&) {
            sync();  // no thread to be had: here, first
        }
    }
    DiskWrite(const DiskWrite&) = delete;
    DiskWrite& operator=(const DiskWrite&) = delete;
    ~DiskWrite() { finish(); }
    // Waits for the file to be on disk and closes it; 0, or the errno of
    // what failed.
    int finish() {
        if (fd_ < 0) return result_;
        if (thread_.joinable()) thread_.join();
        const bool closed = ::close(fd_) == 0;
        result_ = !synced_ ? sync_error_ : closed ? 0 : errno;
        fd_ = -1;
        return result_;
    }

  private:
    void sync() {
        synced_ = host::sync_file(fd_);
        sync_error_ = errno;
    }

    int fd_;
    bool synced_ = false;
    int sync_error_ = 0;
    int result_ = 0;
    std::thread thread_;
};

// The atomic write: the installer goes into a temporary file next to OUT,
// is checked by decoding it back, and only then is renamed to OUT.
int write_installer(Build& b, ArchiveWriteResult& packed) {
    const std::string& output = b.request.output;
    if (!prepare_extraction()) {
        error_line("out of memory");
        return exit_no_memory;
    }
    if (!installer_finds_its_archive(b.image)) {
        error_line("the archive is not where the installer looks for it; nothing written");
        return build_exit_failed;
    }
    TemporaryOutput temporary_output(output);
    if (temporary_output.fd() < 0) {
        error_line(output + ": " + temporary_output.error());
        return build_exit_failed;
    }
    WrittenCheck check(temporary_output.path());
    std::vector<ArchiveInput> inputs = archive_inputs(b.files);
    const int fd = temporary_output.take_fd();
    if (const int status = pack_into(b, fd, inputs, packed, check); status != build_exit_ok) return status;
    DiskWrite disk_write(fd);
    b.total_size = 0;
    for (std::size_t i = 0; i < b.files.size(); ++i) {
        b.files[i].size = inputs[i].size;
        b.total_size += b.files[i].size;
    }
    // Each file must still be as its check found it and as it was read: one
    // that changed meanwhile went in half old, half new, or not as dated.
    const InputFile* changed = nullptr;
    for (const InputFile& file : b.files) {
        host::FileState now;
        if (file.member || file.is_folder ||
            (host::path_state(file.path, now) && now.size == file.checked.size && now.size == file.size &&
             now.modified_ns == file.checked.modified_ns))
            continue;
        changed = &file;
        break;
    }
    const std::string problem = changed ? "" : check.finish();
    if (const int error = disk_write.finish(); error != 0) {
        error_line(output + ": cannot be written (" + std::strerror(error) + ")");
        return build_exit_failed;
    }
    if (changed) {
        error_line(shown(changed->path) + ": " + changed_while_read + "; nothing written");
        return build_exit_refused;
    }
    if (!problem.empty()) {
        error_line(output + ": the check of the written installer failed: " + problem + "; nothing written");
        return build_exit_failed;
    }
    std::string why;
    if (!temporary_output.place(b.request.force, why)) {
        const bool appeared = why == "already exists";
        error_line(output + ": " + why + (appeared ? " (it appeared while building; --force replaces it)" : ""));
        return appeared ? build_exit_refused : build_exit_failed;
    }
    return build_exit_ok;
}

}  // namespace

int build_installer(const BuildRequest& request) {
    Build b(request);
    if (!read_settings(b)) return refuse(b);
    check_output(b);
    if (!read_program_image(b)) return refuse(b);
    set_record_texts(b);
    set_record_choices(b);
    if (const std::optional<int> status = gather_files(b)) return *status;
    check_files(b);
    check_destination_room(b);
    check_tree_reader(b);
    make_intro(b);
    place_record(b);
    if (!b.errors.empty()) return refuse(b);
    note_image_texts(b);
    report(b);

    ArchiveWriteResult packed;
    if (const int status = write_installer(b, packed); status != build_exit_ok) return status;
    if (!request.quiet) {
        for (const auto& [path, name] : b.renamed) std::printf("%s -> %s\n", shown(path).c_str(), shown(name).c_str());
        const std::size_t files = b.files.size() - b.folders;
        const std::string folders =
            b.folders == 0 ? "" : " in " + thousands(b.folders) + (b.folders == 1 ? " folder" : " folders");
        std::printf("%s: %s %s%s, %s bytes in, %s bytes out (%s), installer of %s bytes\n", request.output.c_str(),
                    thousands(files).c_str(), files == 1 ? "file" : "files", folders.c_str(),
                    thousands(b.total_size).c_str(), thousands(packed.packed_total).c_str(),
                    ratio_text(packed.packed_total, b.total_size).c_str(), thousands(packed.installer_size).c_str());
    }
    return build_exit_ok;
}

}  // namespace dosfx
