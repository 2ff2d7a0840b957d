/*
 * Decides whether a name can stand as a DOS 8.3 name and makes up a replacement where it cannot.
 * Both paths upper-case the name first, and the generator uses the checker to tell which names may
 * stay. Names are made up for a whole list together, since each must differ from the others in it.
 */
#include "hostlib/building/dos_names.h"

#include <cstdio>
#include <set>

#include "installer/dos_name.h"

namespace dosfx {

namespace {

// An ASCII character DOS allows in file names; the building tool keeps
// names to ASCII, since a host name's other bytes are UTF-8, not CP437.
bool allowed_ascii(char c) {
    return static_cast<unsigned char>(c) < 128 && is_dos_name_character(static_cast<uint8_t>(c));
}

// Control characters come out as an escape, a tab as \x09, so that a message stays readable on one
// line.
std::string shown_character(char c) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(c));
        return code;
    }
    return std::string(1, c);
}

// The characters of part that can stay in a DOS name.
std::string cleaned(const std::string& part) {
    std::string out;
    for (char c : part) {
        if (static_cast<unsigned char>(c) >= 128 || c == ' ' || c == '.') continue;
        out += allowed_ascii(c) ? c : '_';
    }
    return upper_case_name(out);
}

}  // namespace

std::string upper_case_name(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// The first problem found is the one reported. Bytes beyond ASCII are ruled out early, so the
// later messages quote ASCII text only.
std::string dos_name_problem(const std::string& name) {
    if (name.empty()) return "it is empty";
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 128) return "it has characters beyond ASCII";
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return "it has more than one dot";
    const std::string base = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char c : name)
        if (c != '.' && !allowed_ascii(c))
            return "it contains '" + shown_character(c) + "', which DOS does not allow in file names";
    if (base.empty()) return "it has no name part in front of the dot";
    if (base.size() > 8)
        return "its name part '" + base + "' has " + std::to_string(base.size()) + " characters, at most 8";
    if (dot != std::string::npos && extension.empty()) return "it ends in a dot";
    if (extension.size() > 3)
        return "its extension '" + extension + "' has " + std::to_string(extension.size()) + " characters, at most 3";
    // Tested without the extension, so a device name is refused with one as well.
    if (is_dos_device_name(base.c_str(), static_cast<uint16_t>(base.size())))
        return "'" + base + "' is a DOS device name";
    // The installer's own check has the last word. Its length includes the terminating NUL, unlike
    // the call above.
    if (!is_plain_dos_name(name.c_str(), static_cast<uint16_t>(name.size() + 1)))
        return "it is not a plain DOS 8.3 name";
    return {};
}

std::vector<std::string> dos_names_for(const std::vector<std::string>& host_names) {
    std::vector<std::string> names(host_names.size());
    std::set<std::string> taken;
    std::vector<bool> plain(host_names.size());
    // The first pass reserves every plain name, wherever it stands in the list. With "Program
    // Files" ahead of PROGRA~1, the latter keeps its name and the former becomes PROGRA~2.
    for (std::size_t i = 0; i < host_names.size(); ++i) {
        const std::string upper = upper_case_name(host_names[i]);
        plain[i] = dos_name_problem(upper).empty();
        if (plain[i]) {
            names[i] = upper;
            taken.insert(upper);
        }
    }
    for (std::size_t i = 0; i < host_names.size(); ++i) {
        if (plain[i]) continue;
        std::string name = host_names[i];
        // Leading dots go first, so that .profile counts as a name without extension and gives
        // PROFIL~1.
        const std::size_t first = name.find_first_not_of('.');
        name = first == std::string::npos ? std::string() : name.substr(first);
        // Splits at the last dot; cleaned drops the earlier ones, so archive.tar.gz gives
        // ARCHIV~1.GZ.
        const std::size_t dot = name.rfind('.');
        std::string base = cleaned(name.substr(0, dot));
        const std::string extension =
            dot == std::string::npos ? std::string() : cleaned(name.substr(dot + 1)).substr(0, 3);
        if (base.empty()) base = "FILE";
        for (unsigned n = 1;; ++n) {
            std::string tail = "~";
            tail += std::to_string(n);
            // The tail is added even to a short name: page.html gives PAGE~1.HTM. A longer number
            // leaves less room for the base.
            std::string candidate = base.substr(0, 8 - tail.size()) + tail;
            if (!extension.empty()) candidate += "." + extension;
            // The insert both tests and reserves the full name, extension included, so
            // MYNOTE~1.TXT and MYNOTE~1.DOC can stand side by side.
            if (taken.insert(candidate).second) {
                names[i] = candidate;
                break;
            }
        }
    }
    return names;
}

}  // namespace dosfx
