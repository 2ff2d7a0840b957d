/*
 * Hands command lines to the system shell and brings back their status and output as plain values.
 * run_in builds on the rest: it quotes the paths, runs through shell and reads the two capture
 * files back with text_of.
 */
#include "support/shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace support {

std::string quoted(const std::string& s) {
    // A single quote cannot stand inside single quotes: it closes them, is
    // escaped, and opens them again.
    std::string out = "'";
    // The word it's comes out as 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only after a normal exit, hence the test first.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

ToolRun run_in(const std::string& dir, const std::string& command) {
    const std::string out = dir + "/.out", err = dir + "/.err";
    ToolRun run;
    run.status =
        shell("cd " + quoted(dir) + " && " + command + " >" + quoted(out) + " 2>" + quoted(err) + " </dev/null");
    run.out = text_of(out);
    run.err = text_of(err);
    return run;
}

}  // namespace support
