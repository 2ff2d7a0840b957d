// Fuzz target: the INI line parser of the builds without inih
// (hostlib/building/ini_lines) against Debian's inih.
//
// The input is an INI file.  Both parsers read it line by line as fgets
// hands a file out, and again in pieces of 1 to 16 bytes a call (from the
// first byte), which cuts lines anywhere; every reader call, handler call
// and result must be the same, and the sanitizers watch the parser's
// fixed buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/ini_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1} + data[0] % 16}) {
        const std::string difference = support::ini_difference(bytes, piece);
        if (!difference.empty()) {
            std::fprintf(stderr, "%s\n", difference.c_str());
            std::abort();
        }
    }
    return 0;
}
