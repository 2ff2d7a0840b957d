// The page's way into the host library, compiled to WebAssembly: each call
// of main (the page's Module.callMain) is one request, its words made by
// the page's JavaScript, its files on emscripten's memory file system.
//
//   build OUT [KEY VALUE]... [-- FILE...]   the installer OUT
//   ini OUT.INI [KEY VALUE]... [-- FILE...] the INI file that rebuilds it
//   settings IN.INI                         an INI file's settings, for the form
//   preview INSTALLER PNG SCREEN            one screen as dosfx preview draws it
//   list INSTALLER                          dosfx list's table
//
// KEY is one of dosfx build's settings (title, destination, done-message,
// exit-message, contact, required, stop-on-damage, overwrite, intro) or
// level (fast, normal or best).  Every problem is the host library's own
// line on standard error, and main returns the tool's exit status.

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/building/build.h"
#include "hostlib/building/build_settings.h"
#include "hostlib/error_line.h"
#include "hostlib/exit_status.h"
#include "hostlib/preview/preview.h"
#include "hostlib/reading/listing.h"

namespace {

using dosfx::BuildRequest;

// The words behind the output: KEY VALUE pairs up to "--", then the files.
// The origin of each setting is the option's name, as on the command line,
// so that the messages read as the tool's.
bool read_request(int argc, char** argv, BuildRequest& request) {
    int i = 3;
    for (; i < argc && std::string_view(argv[i]) != "--"; i += 2) {
        if (i + 1 >= argc) {
            dosfx::error_line(std::string(argv[i]) + " without a value");
            return false;
        }
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "level") {
            if (value == "fast") request.level = lh5::Level::fast;
            else if (value == "best") request.level = lh5::Level::best;
            else if (value == "normal") request.level = lh5::Level::normal;
            else {
                dosfx::error_line("level: fast, normal or best, not '" + value + "'");
                return false;
            }
            continue;
        }
        bool known = false;
        for (const dosfx::SettingKey& setting : dosfx::setting_keys) {
            if (key != setting.name) continue;
            request.options.*setting.member = dosfx::Setting{value, "--" + key};
            known = true;
        }
        if (!known) {
            dosfx::error_line("unknown setting '" + key + "'");
            return false;
        }
    }
    for (++i; i < argc; ++i) request.files.push_back(argv[i]);
    return true;
}

// An INI value as read_build_ini takes it back: the reader strips blanks
// at both ends and one pair of double quotes around the value, so a value
// with blanks at an end, or quotes at both, is written in quotes.  A
// comment starts at a ; behind a blank, quotes or not, so such a value
// cannot be written; a ; at its start would follow the blank of " = ",
// so that value is written in quotes too.
bool ini_value(const std::string& value, std::string& written) {
    for (std::size_t i = 1; i < value.size(); ++i)
        if (value[i] == ';' && (value[i - 1] == ' ' || value[i - 1] == '\t')) return false;
    const bool blank_end = !value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                                              value.back() == ' ' || value.back() == '\t');
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    const bool comment_start = !value.empty() && value.front() == ';';
    written = blank_end || quoted || comment_start ? '"' + value + '"' : value;
    return true;
}

std::string base_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The INI file beside the files, which it names by their base names.  The
// packing level is no setting of the INI file: its first line, a comment,
// gives the command that rebuilds the installer, with the level's option.
int write_ini(const BuildRequest& request) {
    const char* level = request.level == lh5::Level::fast ? " --fast"
                        : request.level == lh5::Level::best ? " --best"
                                                            : "";
    std::string text = "; dosfx build --config " + base_name(request.output) + " -o SETUP.EXE" + level + "\n";
    for (const dosfx::SettingKey& setting : dosfx::setting_keys) {
        const std::optional<dosfx::Setting>& given = request.options.*setting.member;
        if (!given) continue;
        std::string value = std::string(setting.name) == "intro" ? base_name(given->value) : given->value;
        if (!ini_value(value, value)) {
            dosfx::error_line(std::string(setting.name) + ": an INI file cannot hold a value with ; behind a blank");
            return dosfx::exit_entry_failed;
        }
        text += std::string(setting.name) + " = " + value + "\n";
    }
    text += "\n[files]\n";
    for (const std::string& file : request.files) text += "file = " + base_name(file) + "\n";
    std::ofstream out(request.output, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        dosfx::error_line(request.output + ": cannot be written");
        return dosfx::exit_write_failed;
    }
    return dosfx::exit_ok;
}

// The settings of an INI file as dosfx build reads them, one "KEY\tVALUE"
// line each (a value holds no line end), then "files N": how many files
// its [files] names, which the page cannot take from a name.  Problems are
// the build's own lines, with its status.
int read_settings(const std::string& path) {
    dosfx::IniFile ini;
    std::vector<std::string> errors;
    if (!dosfx::read_build_ini(path, ini, errors)) {
        for (const std::string& error : errors) dosfx::error_line(error);
        return dosfx::exit_entry_failed;
    }
    for (const dosfx::SettingKey& setting : dosfx::setting_keys) {
        const std::optional<dosfx::Setting>& given = ini.settings.*setting.member;
        if (given) std::printf("%s\t%s\n", setting.name, given->value.c_str());
    }
    std::printf("files %zu\n", ini.files.size());
    return dosfx::exit_ok;
}

int build(int argc, char** argv, bool ini) {
    BuildRequest request;
    request.output = argv[2];
    request.force = true;  // the page's own file, made anew for each build
    request.quiet = true;
    if (!read_request(argc, argv, request)) return dosfx::exit_usage;
    if (ini) return write_ini(request);
    try {
        return dosfx::build_installer(request);
    } catch (const std::bad_alloc&) {
        dosfx::error_line("out of memory");
        return dosfx::exit_no_memory;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The memory file system starts with a umask that leaves files no
    // permissions at all; the page's files are its user's own.
    ::umask(022);
    const std::string command = argc > 1 ? argv[1] : "";
    if ((command == "build" || command == "ini") && argc >= 3) return build(argc, argv, command == "ini");
    if (command == "settings" && argc == 3) return read_settings(argv[2]);
    if (command == "preview" && argc == 5) {
        dosfx::PreviewOptions options;
        options.file = argv[2];
        options.output = argv[3];
        options.screens = {argv[4]};
        options.force = true;
        return dosfx::preview_installer(options);
    }
    if (command == "list" && argc == 3) return dosfx::list_installer(argv[2], dosfx::ReadingOptions{});
    dosfx::error_line("unknown request '" + command + "'");
    return dosfx::exit_usage;
}
