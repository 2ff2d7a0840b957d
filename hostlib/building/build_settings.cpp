#include "hostlib/building/build_settings.h"

// inih where it is linked (Linux), else the parser of its own that takes
// every line as inih does (Windows, the web page).
#ifdef DOSFX_OWN_INI_PARSER
#include "hostlib/building/ini_lines.h"
#else
#include <ini.h>
#endif

#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "hostlib/input_file.h"
#include "hostlib/text_format.h"
#include "platform/host/host_io.h"

namespace dosfx {

namespace fs = std::filesystem;

void Settings::override_with(const Settings& other) {
    for (const SettingKey& key : setting_keys)
        if ((other.*key.member).has_value()) this->*key.member = other.*key.member;
}

namespace {

// An INI file of settings and a list of files; a larger one is refused unread.
constexpr uint64_t largest_ini_file = 1u << 20;

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The INI parser reads through this, one line per call, so the handler
// always works on the line read last and knows its number.  Lines are also
// checked here for what the parser would take differently from what dosfx
// wants: an indented line behind a key continues that key's value.
struct IniReading {
    std::string path;
    std::string text;
    std::size_t position = 0;
    int line = 0;
    bool key_seen = false;        // since the last section line, as the parser keeps it
    bool line_continues = false;  // the current line continues the key above
    std::string section;
    std::string folder;                        // the last folder = of [files]
    std::map<std::string, int> first_line_of;  // section/key -> line
    std::set<std::string> unknown_sections;
    std::map<int, std::string> errors;  // by line
    IniFile* ini = nullptr;

    void error(int at, const std::string& message) {
        if (errors.count(at) == 0) errors[at] = message;
    }
    std::string origin(int at) const { return path + ", line " + std::to_string(at); }
};

char* read_line(char* buffer, int size, void* stream) {
    auto* r = static_cast<IniReading*>(stream);
    if (r->position >= r->text.size()) return nullptr;
    std::size_t end = r->text.find('\n', r->position);
    end = end == std::string::npos ? r->text.size() : end + 1;
    std::string line = r->text.substr(r->position, end - r->position);
    r->position = end;
    ++r->line;

    std::string content = line;
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
    if (content.size() > static_cast<std::size_t>(size) - 2) {
        r->error(r->line, "longer than " + std::to_string(size - 2) + " characters");
        content.clear();
    }
    // A NUL would end the line for the parser and cut whatever follows
    // from the value unseen.
    if (content.find('\0') != std::string::npos) {
        r->error(r->line, "holds a NUL byte, which no setting or file name can hold");
        content.clear();
    }
    const std::size_t first = content.find_first_not_of(" \t");
    const bool blank = first == std::string::npos;
    const bool comment = !blank && (content[first] == ';' || content[first] == '#');
    r->line_continues = false;
    if (!blank && !comment) {
        if (first > 0 && r->key_seen) {
            r->line_continues = true;
            r->error(r->line, "an indented line would continue the value above it; remove the blanks in front of it");
        } else if (content[first] == '[') {
            r->key_seen = false;
            if (content.find(']', first) == std::string::npos) r->error(r->line, "a section name without its ']'");
        } else if (content.find_first_of("=:", first) == std::string::npos) {
            r->error(r->line, "neither a [section], a key = value line nor a comment");
        } else {
            r->key_seen = true;
        }
    }
    std::memcpy(buffer, content.data(), content.size());
    buffer[content.size()] = '\n';
    buffer[content.size() + 1] = 0;
    return buffer;
}

int take_key(void* user, const char* section_name, const char* key_name, const char* raw_value) {
    auto* r = static_cast<IniReading*>(user);
    if (r->line_continues) return 1;  // reported by read_line
    const std::string section = lower(section_name);
    const std::string key = lower(key_name);
    std::string value = raw_value;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    const auto relative_to_ini = [&](const std::string& path) {
        if (path.empty() || host::fs_path(path).is_absolute()) return path;
        return host::utf8_path(host::fs_path(r->path).parent_path() / host::fs_path(path));
    };

    if (section == "files") {
        if (key == "folder") {
            r->folder = value;
            return 1;
        }
        if (key != "file") {
            r->error(r->line,
                     "unknown key '" + std::string(key_name) + "' in [files]; each file is a line file = PATH");
            return 0;
        }
        if (value.empty()) {
            r->error(r->line, "file = without a path");
            return 0;
        }
        r->ini->files.push_back(Setting{relative_to_ini(value), r->origin(r->line), r->folder});
        return 1;
    }
    if (!section.empty() && section != "installer") {
        if (r->unknown_sections.insert(section).second)
            r->error(r->line, "unknown section [" + std::string(section_name) +
                                  "]; the keys go at the top, in "
                                  "[installer], or (files) in [files]");
        return 0;
    }
    for (const SettingKey& known : setting_keys) {
        if (key != known.name) continue;
        const auto [at, fresh] = r->first_line_of.emplace(key, r->line);
        if (!fresh) {
            r->error(r->line,
                     std::string(known.name) + " given twice (first on line " + std::to_string(at->second) + ")");
            return 0;
        }
        if (key == "intro") {
            if (value.empty()) {
                r->error(r->line, "intro = without a file");
                return 0;
            }
            value = relative_to_ini(value);
        }
        r->ini->settings.*known.member = Setting{value, r->origin(r->line)};
        return 1;
    }
    r->error(r->line, "unknown key '" + std::string(key_name) + "'");
    return 0;
}

}  // namespace

bool read_build_ini(const std::string& path, IniFile& ini, std::vector<std::string>& errors) {
    std::string why;
    const std::optional<std::vector<uint8_t>> bytes = read_input(
        path, largest_ini_file,
        [](uint64_t size) { return thousands(size) + " bytes; an INI file of dosfx build has at most 1 MiB"; }, why);
    if (!bytes) {
        errors.push_back(path + ": " + why);
        return false;
    }
    IniReading reading;
    reading.path = path;
    reading.text.assign(bytes->begin(), bytes->end());
    reading.ini = &ini;
    const int result = ini_parse_stream(read_line, &reading, take_key, &reading);
    if (result == -2) {
        errors.push_back(path + ": out of memory");
        return false;
    }
    if (result > 0 && reading.errors.count(result) == 0)
        reading.error(result, "neither a [section], a key = value line nor a comment");
    for (const auto& [line, message] : reading.errors) errors.push_back(reading.origin(line) + ": " + message);
    return reading.errors.empty();
}

}  // namespace dosfx
