/*
 * Matches entry paths against DOS wildcard patterns and remembers which patterns have matched. A
 * path and a pattern are split at their separators and compared part by part, each part as a stem
 * and an extension. The selection records its hits as names are passed to selects, so unmatched
 * means something only after the last name.
 */
#include "hostlib/reading/member_patterns.h"

#include <cstddef>
#include <string_view>

namespace dosfx {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool half_matches(std::string_view pattern, std::string_view text) {
    std::size_t i = 0;
    for (; i < pattern.size(); ++i) {
        const char p = pattern[i];
        if (p == '*') return true;
        if (p == '?') continue;
        if (i >= text.size() || upper(p) != upper(text[i])) return false;
    }
    return i >= text.size();
}

// Without a dot in the pattern, GAME refuses GAME.EXE and GAME* accepts it; GAME. has an empty
// extension half and accepts only names without one.
bool part_matches(std::string_view pattern, std::string_view part) {
    if (pattern == "*" || pattern == "*.*") return true;
    const std::size_t pattern_dot = pattern.rfind('.');
    const std::size_t dot = part.rfind('.');
    const std::string_view stem = part.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : part.substr(dot + 1);
    if (pattern_dot == std::string_view::npos) {
        if (!half_matches(pattern, stem)) return false;
        return extension.empty() || pattern.back() == '*';
    }
    return half_matches(pattern.substr(0, pattern_dot), stem) &&
           half_matches(pattern.substr(pattern_dot + 1), extension);
}

// The parts are views into path, which must outlive them. The loop runs one step past the end to
// push the last part, empty after a trailing separator.
std::vector<std::string_view> parts_of(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

bool dos_name_matches(const std::string& pattern, const std::string& name) {
    const std::vector<std::string_view> wanted = parts_of(pattern);
    const std::vector<std::string_view> parts = parts_of(name);
    if (wanted.size() != parts.size()) return false;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!part_matches(wanted[i], parts[i])) return false;
    return true;
}

// matched_ takes its size from patterns_, which must therefore be declared, and so initialised,
// first.
MemberSelection::MemberSelection(std::vector<std::string> patterns)
    : patterns_(std::move(patterns)), matched_(patterns_.size(), false) {}

bool MemberSelection::selects(const std::string& name) {
    if (patterns_.empty()) return true;
    bool any = false;
    // No early exit: every pattern that fits has to be marked, or unmatched would report it.
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        if (dos_name_matches(patterns_[i], name)) {
            matched_[i] = true;
            any = true;
        }
    }
    return any;
}

bool MemberSelection::names_exactly(const std::string& path) const {
    for (const std::string& pattern : patterns_)
        if (pattern.find_first_of("*?") == std::string::npos && dos_name_matches(pattern, path)) return true;
    return false;
}

std::vector<std::string> MemberSelection::unmatched() const {
    std::vector<std::string> left;
    for (std::size_t i = 0; i < patterns_.size(); ++i)
        if (!matched_[i]) left.push_back(patterns_[i]);
    return left;
}

}  // namespace dosfx
