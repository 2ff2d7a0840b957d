// What dosfx build is asked to make: the settings of the configuration
// record, from options and from an INI file (the same key names in both;
// options win), and the files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "encoder/lh5_encoder.h"

namespace dosfx {

// One setting as given, with where it came from for messages: an option
// ("--title") or a line of the INI file ("setup.ini, line 4").
struct Setting {
    std::string value;
    std::string origin;
    // A file of the INI file's [files]: the folder that it goes into, as
    // the folder key in front of it names it ("DOCS\\MANUAL"; empty: the
    // destination itself).
    std::string folder = {};
};

struct Settings {
    std::optional<Setting> title;
    std::optional<Setting> destination;
    std::optional<Setting> done_message;
    std::optional<Setting> exit_message;
    std::optional<Setting> contact;
    std::optional<Setting> required;        // bytes, or auto
    std::optional<Setting> stop_on_damage;  // yes / no
    std::optional<Setting> overwrite;       // ask / always
    std::optional<Setting> intro;           // a file

    // Every setting of other that is given replaces this one's.
    void override_with(const Settings& other);
};

// The key names, the same for the options (with "--") and the INI file.
struct SettingKey {
    const char* name;
    std::optional<Setting> Settings::*member;
};
inline constexpr SettingKey setting_keys[] = {
    {"title", &Settings::title},
    {"destination", &Settings::destination},
    {"done-message", &Settings::done_message},
    {"exit-message", &Settings::exit_message},
    {"contact", &Settings::contact},
    {"required", &Settings::required},
    {"stop-on-damage", &Settings::stop_on_damage},
    {"overwrite", &Settings::overwrite},
    {"intro", &Settings::intro},
};

// An INI file for dosfx build:
//
//   ; comment (also #) at the start of a line, or ; behind a blank
//   title = " My Game 1.0 "      keys at the top or in [installer]
//   destination = C:\MYGAME
//   [files]
//   file = readme.txt            one key "file" per file, in order
//   folder = DOCS\MANUAL         the files below go into that folder (a
//   file = manual.txt            directory named is walked, into it)
//   folder =                     and these into the destination again
//
// A value is taken without the blanks around it; one pair of double quotes
// around it is removed, which keeps blanks inside.  The paths of intro and
// of the files are taken relative to the INI file's directory.
struct IniFile {
    Settings settings;
    std::vector<Setting> files;  // value: the path, resolved
};

// Reads path.  False with one message per problem appended to errors: an
// unknown key or section (naming it and its line), a key given twice, an
// indented line (which would continue the value above it), a line that is
// neither a section, a key = value pair nor a comment, a line longer than
// the INI parser's line buffer leaves room for (198 characters).
bool read_build_ini(const std::string& path, IniFile& ini, std::vector<std::string>& errors);

struct BuildRequest {
    std::string output;
    std::optional<std::string> config;  // the INI file
    std::optional<std::string> stub;    // the program image; default: the built-in one
    Settings options;
    std::vector<std::string> files;  // when given, they replace the INI's [files]
    // LHA archives whose members join the files (--import), each after
    // import_after[i] of the files named on the command line (all of the
    // INI file's, when none is).
    std::vector<std::string> imports;
    std::vector<std::size_t> import_after;
    bool rename = false;
    bool force = false;
    bool quiet = false;
    lh5::Level level = lh5::Level::normal;
};

}  // namespace dosfx
