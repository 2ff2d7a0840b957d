// Running programs from the tests through /bin/sh: quoting a word, the
// exit status of a command line, what it prints, and the text of the
// files it leaves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// s as one word of a shell command line, whatever it holds.
std::string quoted(const std::string& s);

// Runs a command line; its exit status, or -1 when a signal ended it.
int shell(const std::string& command);

// What a command line writes to standard output (its error output goes
// where the command line sends it).
std::string output_of(const std::string& command);

// The whole of a file as text, byte for byte; empty where it is missing.
std::string text_of(const std::string& path);

std::vector<uint8_t> bytes_of(const std::string& text);

// One run of a program: its exit status (-1 when a signal ended it), its
// standard output and its error output.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a command line in directory dir with no input, its outputs caught
// in dir's files .out and .err.
ToolRun run_in(const std::string& dir, const std::string& command);

}  // namespace support
