/*
 * Prints what an installer's configuration record and archive header say and, when asked, writes
 * an INI file and an introduction screen from which the same installer can be built again. The
 * command opens the archive, reads the record, then rebuilds the program image and the default
 * screen in memory and compares them byte for byte with what the installer holds. Differences that
 * an INI file cannot express gather in one list of reasons while the report and the INI text are
 * made. They are reported after the outputs are written, and turn the exit status into a failure
 * without holding back the files.
 */
#include "hostlib/reading/info.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "charset/cp437.h"
#include "hostlib/building/intro_screen.h"
#include "hostlib/building/program_image.h"
#include "hostlib/error_line.h"
#include "hostlib/exit_status.h"
#include "hostlib/input_file.h"
#include "hostlib/output/output_file.h"
#include "hostlib/reading/config_record.h"
#include "hostlib/reading/installer_file.h"
#include "hostlib/shown_name.h"
#include "hostlib/text_format.h"
#include "installer/space_needed.h"

namespace dosfx {

namespace fs = std::filesystem;

namespace {

// The length is bounded by the field because a text that fills it completely has no zero behind
// it.
std::string text_of(const ConfigText& field) { return std::string(field.text, strnlen(field.text, sizeof field.text)); }

// One row serves both outputs: label heads the line of the report, key is the INI key and also the
// option named in a shortfall, and field picks the text out of whichever record is at hand, the
// installer's or the built-in one.
struct TextKey {
    const char* key;
    const char* label;
    ConfigText InstallerConfig::*field;
};
constexpr TextKey text_keys[] = {
    {"title", "title", &InstallerConfig::title},
    {"destination", "destination", &InstallerConfig::destination},
    {"done-message", "done message", &InstallerConfig::done_message},
    {"exit-message", "exit message", &InstallerConfig::exit_message},
    {"contact", "contact", &InstallerConfig::contact_text},
};

// Gives null for a byte that is no known level, so callers must test the result before they join
// it to a string.
const char* level_name(uint8_t level) {
    switch (level) {
        case 0:
            return "--fast";
        case 1:
            return "the default level";
        case 2:
            return "--best";
    }
    return nullptr;
}

// Writes bytes to path as an output: never over something that is there
// without force, never through a link or into anything but a regular file.
bool write_output(const std::string& path, const std::string& bytes, bool force, int& status) {
    // Asked before anything else and regardless of force, so force cannot override a refusal.
    if (const std::string refusal = output_refusal(path); !refusal.empty()) {
        error_line(shown(path) + ": " + refusal);
        status = exit_entry_failed;
        return false;
    }
    std::error_code ec;
    // symlink_status looks at the name itself, so a link that leads nowhere still counts as
    // existing. If the status cannot be found out, exists gives false and the later steps report
    // the trouble.
    if (!force && fs::exists(fs::symlink_status(path, ec))) {
        error_line(shown(path) + ": already exists (--force replaces it)");
        status = exit_entry_failed;
        return false;
    }
    TemporaryOutput output(path);
    if (output.fd() < 0) {
        error_line(shown(path) + ": " + output.error());
        status = exit_write_failed;
        return false;
    }
    // The result is zero or an error number for strerror. A failed write returns before place is
    // called, so incomplete bytes are not put at path.
    if (const int failed = write_fully(output.fd(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        failed != 0) {
        error_line(shown(path) + ": cannot be written (" + std::strerror(failed) + ")");
        status = exit_write_failed;
        return false;
    }
    std::string why;
    // force is passed on because something may have appeared at path since the check above. The
    // exit status depends on the exact text "already exists", so that wording must stay the same
    // here and in place.
    if (!output.place(force, why)) {
        error_line(shown(path) + ": " + why);
        status = why == "already exists" ? exit_entry_failed : exit_write_failed;
        return false;
    }
    return true;
}

// True for what is strictly inside folder: DOCS\A.TXT lies below DOCS, but neither DOCS itself nor
// DOCS2\A.TXT does. The size test comes first so that the index behind the prefix is valid.
bool lies_below(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '\\';
}

// The paths below folder in the order in which dosfx build walks the
// directory that extracting them makes: the files by name, then each
// folder by name with what lies below it.
std::vector<std::string> walk_order(const std::vector<EntryInfo>& entries, const std::string& folder) {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    for (const EntryInfo& entry : entries) {
        // Keeps the direct children alone. For DOCS, DOCS\A.TXT stays, while DOCS\SUB\B.TXT has a
        // second backslash and is left to the recursive call for DOCS\SUB.
        if (!lies_below(entry.path, folder) || entry.path.find('\\', folder.size() + 1) != std::string::npos) continue;
        (entry.is_folder() ? folders : files).push_back(entry.path);
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    // A folder's own entry goes in front of its contents. The recursion ends because each sub is a
    // longer path than folder.
    for (const std::string& sub : folders) {
        files.push_back(sub);
        const std::vector<std::string> below = walk_order(entries, sub);
        files.insert(files.end(), below.begin(), below.end());
    }
    return files;
}

}  // namespace

int info_command(const InfoRequest& request) {
    std::string error;
    // A damaged archive still yields an installer here, with structure_error set, so its settings
    // can be shown all the same; the damage affects the exit status later.
    std::optional<InstallerFile> installer = open_installer(request.file, error);
    if (!installer) {
        error_line(error);
        return exit_bad_file;
    }
    const std::optional<InstallerConfig> found = read_config_record(request.file, error);
    if (!found) {
        error_line(error);
        return exit_bad_file;
    }
    const InstallerConfig& record = *found;
    // The program image and the archive header: what lies in front of the
    // first record, at most 40,011 bytes.
    std::vector<uint8_t> front(installer->signature_offset + archive_header_size);
    if (!read_fully_at(installer->opened->fd(), front.data(), front.size(), 0)) {
        error_line(shown(request.file) + ": cannot be read");
        return exit_bad_file;
    }
    // Finding no record here is not reported as an error; it just rules out a match with the
    // built-in image.
    const std::optional<std::size_t> at = find_config_record(front, error);

    // The built-in program image, with this installer's record in its
    // place: equal to this installer's image when dosfx build made it with
    // this version and without --stub.
    std::vector<uint8_t> builtin = default_program_image();
    std::string builtin_error;
    const std::optional<std::size_t> builtin_at = find_config_record(builtin, builtin_error);
    // Stays zeroed when the built-in image has no record, which is why later comparisons with it
    // test builtin_at first.
    InstallerConfig defaults{};
    bool same_image = false;
    if (builtin_at) {
        std::memcpy(&defaults, builtin.data() + *builtin_at, sizeof defaults);
        // The installer's record is patched into a copy so that differing settings do not count as
        // a different program. The sizes are compared before the bytes, which keeps std::equal
        // inside front.
        std::vector<uint8_t> mended = builtin;
        std::memcpy(mended.data() + *builtin_at, &record, sizeof record);
        same_image = at && *builtin_at == *at && mended.size() == installer->signature_offset &&
                     std::equal(mended.begin(), mended.end(), front.begin());
    }

    std::vector<std::string> shortfalls;  // why the INI cannot give the same bytes
    if (!installer->structure_error.empty()) shortfalls.push_back("the archive " + installer->structure_error);
    if (!same_image)
        shortfalls.push_back("its program image is not this dosfx's built-in one (dosfx build --stub takes one)");

    // Points into front, so front must stay unchanged for as long as header is used.
    const uint8_t* header = front.data() + installer->signature_offset;
    std::string builder;
    const char* level = level_name(header[9]);
    // Bytes 5 to 11 must all fit the pattern. For example, 1, 2, 3, 0, 1, 0, 0 gives "dosfx 2.3.0,
    // packed at the default level"; a nonzero byte 10 or 11 leads to the raw bytes instead.
    if (header[5] == 1 && level != nullptr && header[10] == 0 && header[11] == 0) {
        builder = "dosfx " + std::to_string(header[6]) + "." + std::to_string(header[7]) + "." +
                  std::to_string(header[8]) + ", packed at " + level;
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "not dosfx (builder bytes %02X %02X %02X %02X %02X %02X %02X)", header[5],
                      header[6], header[7], header[8], header[9], header[10], header[11]);
        builder = text;
    }

    // The default screen depends on the settings, so it is made anew from this record's own values
    // before the comparison. A match means that the INI needs no intro line.
    IntroFacts facts;
    facts.title = text_of(record.title);
    facts.destination = text_of(record.destination);
    facts.files = installer->entries.size();
    facts.required_bytes = record.required_bytes;
    facts.asks_before_overwriting = record.overwrite_without_asking == 0;
    const IntroScreen made = default_intro(facts);
    const bool default_screen = std::equal(made.begin(), made.end(), record.intro_screen);
    // What build stores for required = auto is the installer's own count
    // for 4,096-byte clusters; one given as a number that equals it is
    // marked as fixed.
    const bool is_auto = record.unused[fixed_requirement_mark] == 0 &&
                         static_cast<uint32_t>(record.required_bytes) == survey_archive(build_time_cluster).need;

    std::printf("%s\n", shown(request.file).c_str());
    std::printf("  %-16s %s\n", "made by:", builder.c_str());
    std::printf("  %-16s %s bytes%s\n", "program image:", thousands(installer->signature_offset).c_str(),
                same_image ? ", this dosfx's built-in one" : "");
    for (const TextKey& t : text_keys)
        std::printf("  %-16s \"%s\"\n", (std::string(t.label) + ":").c_str(),
                    charset::cp437_to_utf8(text_of(record.*t.field)).c_str());
    // Negative values are taken out first, since the cast to an unsigned type below would show -1
    // as a number of twenty digits.
    if (record.required_bytes < 0)
        std::printf("  %-16s %d (negative: the installer never checks the space)\n",
                    "required:", record.required_bytes);
    else
        std::printf("  %-16s %s bytes%s\n",
                    "required:", thousands(static_cast<uint64_t>(record.required_bytes)).c_str(),
                    record.required_bytes == 0 ? " (no check)"
                    : is_auto                  ? " (auto)"
                                               : "");
    std::printf("  %-16s %s\n", "stop on damage:", record.stop_on_damage != 0 ? "yes" : "no");
    std::printf("  %-16s %s\n", "overwrite:", record.overwrite_without_asking != 0 ? "always" : "ask");
    std::printf("  %-16s %s\n",
                "intro screen:", default_screen ? "the one dosfx build makes from these settings" : "its own");
    std::printf("  %-16s %zu\n", "files:", installer->entries.size());
    if (installer->padding != 0) std::printf("  %-16s %u bytes, left out\n", "padding:", installer->padding);
    // A plain report ends here, before intro is looked at. A foreign program image is no failure
    // in this case; structural damage is.
    if (!request.ini) return installer->structure_error.empty() ? exit_ok : exit_entry_failed;

    // The INI file: a key for every setting that the built-in image's
    // record does not hold already (a text given to build fills its field
    // with zeros behind it, which a text left alone may not have).
    const fs::path ini_directory = fs::absolute(*request.ini).parent_path();
    std::string ini = "; The settings of " + request.file +
                      ", recovered by dosfx info.  With its files\n"
                      "; extracted into this file's directory, dosfx build --config makes it again.\n";
    // The level has no INI key, so it is passed on as a remark. Level 1 needs none, being the
    // default.
    if (level != nullptr && header[9] != 1)
        ini += std::string("; It was packed with ") + level + ": give dosfx build " + level + " as well.\n";
    for (const TextKey& t : text_keys) {
        const ConfigText& field = record.*t.field;
        const std::string value = charset::cp437_to_utf8(text_of(field));
        // Compares the whole field, including the bytes behind the first zero, so two fields that
        // show the same text can still differ. An equal field is written as a comment: the value
        // can be read but sets nothing.
        if (builtin_at && std::memcmp(&field, &(defaults.*t.field), sizeof field) == 0) {
            ini += "; " + std::string(t.key) + " = \"" + value + "\"   (the program image's own)\n";
            continue;
        }
        // Inside the quotes as well, a ; behind a blank starts a comment
        // (a # does so only at the start of a line).
        if (value.find(" ;") != std::string::npos || value.find("\t;") != std::string::npos)
            shortfalls.push_back("its " + std::string(t.label) +
                                 " holds a ; behind a blank, which an INI file takes for a comment (give it as --" +
                                 t.key + ")");
        ini += std::string(t.key) + " = \"" + value + "\"\n";
    }
    ini += "required = " + (is_auto ? std::string("auto") : std::to_string(record.required_bytes)) + "\n";
    if (record.required_bytes < 0) shortfalls.push_back("its required bytes are negative, which build refuses");
    ini += std::string("stop-on-damage = ") + (record.stop_on_damage != 0 ? "yes" : "no") + "\n";
    ini += std::string("overwrite = ") + (record.overwrite_without_asking != 0 ? "always" : "ask") + "\n";
    if (!default_screen) {
        if (request.intro) {
            // With the INI at /w/app.ini and the screen at /w/out/S.BIN this writes out/S.BIN, so
            // the two can be moved together.
            const fs::path intro = fs::absolute(*request.intro);
            ini += "intro = " + intro.lexically_relative(ini_directory).string() + "\n";
        } else {
            ini += "; intro: the installer's own screen; dosfx info --intro FILE.BIN writes it\n";
            shortfalls.push_back("its introduction screen is its own: --intro FILE.BIN writes it");
        }
    }
    // Each entry at the top as a file = line; a folder there is walked by
    // build as a directory, which gives its entries in the order of
    // walk_order.
    ini += "\n[files]\n";
    const std::vector<EntryInfo>& entries = installer->entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].path.find('\\') != std::string::npos) continue;
        ini += "file = " + entries[i].path + "\n";
        if (!entries[i].is_folder()) continue;
        // Hides the outer found, the configuration record, within this loop.
        std::vector<std::string> found;
        // Takes the unbroken run of entries behind the folder, whereas walk_order searches the
        // whole archive. A run of DOCS\B.TXT, DOCS\A.TXT differs from the sorted order, and so
        // does a run that misses an entry stored further on; both become a shortfall.
        for (std::size_t j = i + 1; j < entries.size() && lies_below(entries[j].path, entries[i].path); ++j)
            found.push_back(entries[j].path);
        if (found != walk_order(entries, entries[i].path))
            shortfalls.push_back("the entries in its folder " + entries[i].path +
                                 " are not in the order in which build walks a directory (files by name, then "
                                 "folders by name)");
    }

    int status = exit_ok;
    // A default screen is not written even when a name for it was given. The screen goes before
    // the INI, so that a failure here leaves no new INI naming a screen that was not written.
    if (request.intro && !default_screen) {
        // The length is given explicitly because the screen is binary and may contain zero bytes.
        const std::string screen(reinterpret_cast<const char*>(record.intro_screen), screen_bytes);
        if (!write_output(*request.intro, screen, request.force, status)) return status;
    }
    if (!write_output(*request.ini, ini, request.force, status)) return status;
    // Reached after the outputs have been written; the INI is kept even when reasons follow, and
    // the status tells that it falls short.
    for (const std::string& why : shortfalls)
        error_line(shown(request.file) + ": the INI file cannot make the same installer: " + why);
    return shortfalls.empty() ? exit_ok : exit_entry_failed;
}

}  // namespace dosfx
