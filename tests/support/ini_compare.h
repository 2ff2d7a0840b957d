// Reads one input with two INI parsers of inih's interface, Debian's inih
// and the parser of the builds without it (hostlib/building/ini_lines),
// through the same fgets-like reader and handler, and says where they
// differ: in a reader call, a handler call (section, name, value) or the
// result.  For ini_lines_test and the ini_lines fuzz target.
#pragma once

#include <ini.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostlib/building/ini_lines.h"

namespace support {

namespace ini_compare {

// The input, handed out as fgets hands out a file: up to num - 1 bytes and
// at most one line each call.  piece, when not 0, hands out at most that
// many bytes a call, which cuts lines where no '\n' is.
struct Input {
    std::string bytes;
    std::size_t piece = 0;
    std::size_t position = 0;
    std::vector<std::string> events;
};

inline char* read_piece(char* buffer, int num, void* stream) {
    auto* in = static_cast<Input*>(stream);
    in->events.push_back("read " + std::to_string(num));
    if (in->position >= in->bytes.size() || num < 2) return nullptr;
    std::size_t room = static_cast<std::size_t>(num) - 1;
    if (in->piece != 0 && in->piece < room) room = in->piece;
    std::size_t length = 0;
    while (length < room && in->position < in->bytes.size()) {
        const char c = in->bytes[in->position++];
        buffer[length++] = c;
        if (c == '\n') break;
    }
    buffer[length] = '\0';
    return buffer;
}

// Takes every call down; a name or value with a '!' in it is refused, so
// that the handler's failures count as the parser's errors.
inline int take(void* user, const char* section, const char* name, const char* value) {
    auto* in = static_cast<Input*>(user);
    in->events.push_back(std::string("[") + section + "] <" + name + "> = <" + value + ">");
    return std::strchr(name, '!') == nullptr && std::strchr(value, '!') == nullptr;
}

struct Reading {
    int result;
    std::vector<std::string> events;
};

template <typename Parse>
Reading read_with(Parse parse, const std::string& bytes, std::size_t piece) {
    Input in{bytes, piece};
    const int result = parse(read_piece, &in, take, &in);
    return {result, in.events};
}

inline std::string shown(const std::string& bytes) {
    std::string text;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            text += escape;
        }
    }
    return text;
}

}  // namespace ini_compare

// Empty when both parsers read bytes alike (piece: as in Input); else the
// results and the first call that differs.
inline std::string ini_difference(const std::string& bytes, std::size_t piece) {
    using namespace ini_compare;
    const Reading inih = read_with(::ini_parse_stream, bytes, piece);
    const Reading ours = read_with(dosfx::ini_parse_stream, bytes, piece);
    if (inih.result == ours.result && inih.events == ours.events) return "";
    std::string difference = "input \"" + shown(bytes) + "\" in pieces of " + std::to_string(piece) + ": result " +
                             std::to_string(inih.result) + " from inih, " + std::to_string(ours.result) + " from ours";
    for (std::size_t i = 0; i < std::max(inih.events.size(), ours.events.size()); ++i) {
        const std::string a = i < inih.events.size() ? inih.events[i] : "(none)";
        const std::string b = i < ours.events.size() ? ours.events[i] : "(none)";
        if (a != b) {
            difference += "\n  first difference, call " + std::to_string(i) + ":\n    inih: " + shown(a) +
                          "\n    ours: " + shown(b);
            break;
        }
    }
    return difference;
}

}  // namespace support
