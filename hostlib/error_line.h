// How every command of dosfx reports a problem: one line "dosfx: message"
// on standard error.
#pragma once

#include <cstdio>
#include <string>

namespace dosfx {

inline void error_line(const std::string& message) { std::fprintf(stderr, "dosfx: %s\n", message.c_str()); }

// A problem that does not stop the command: "dosfx: warning: message".
inline void warning_line(const std::string& message) { std::fprintf(stderr, "dosfx: warning: %s\n", message.c_str()); }

}  // namespace dosfx
