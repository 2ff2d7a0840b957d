// Tests that run a program nobody here wrote (jlha, lhasa, 7zz, bsdtar,
// dosbox, node and the npm package emulators, mtools, tmux, Xvfb, ...) to
// check dosfx against it.  Where such a peer is missing they skip, except
// under CI (CI=true): there scripts/packages.txt installs every one, so a
// missing peer is a fault, and a lost package cannot pass unseen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace support {

// Whether the environment variable CI is "true".
bool under_ci();

// Whether program is found on PATH (as the shell's command -v finds it).
bool have_program(const std::string& program);

// The LHA readers that check the archives dosfx and its encoder write,
// each with the command lines (for /bin/sh, run in the archive's
// directory) that list, test and extract the archive $A, this last into
// the directory $D, and whether it dates what it extracts.  jlha's exit
// status is not to be trusted: what it prints or extracts is read.
struct LhaReader {
    const char* program;
    std::string list, test, extract;
    bool dates;
};
const std::vector<LhaReader>& lha_readers();

// Calls use for each reader that is installed (a missing one fails under
// CI); how many there were.
int with_each_lha_reader(const std::function<void(const LhaReader&)>& use);

// What is wrong with the files that reader extracts from archive (a path)
// into the new directory dir: for each file of expected (by its DOS name)
// a line where it is missing or not byte for byte the same, and a line for
// each file that is not expected; empty when all is well.  Names are
// compared as DOS compares them: lhasa writes an MS-DOS archive's names in
// lower case.
std::string lha_extraction_faults(const LhaReader& reader, const std::string& archive, const std::string& dir,
                                  const std::map<std::string, std::vector<uint8_t>>& expected);

}  // namespace support

// Leaves the test (or its SetUp) for want of a peer: skipped in a normal
// run, failed under CI.  why says what is missing ("jlha is not installed").
#define SKIP_WITHOUT_PEER(why)                                                             \
    do {                                                                                   \
        if (::support::under_ci()) GTEST_FAIL() << (why) << " (CI=true needs every peer)"; \
        GTEST_SKIP() << (why);                                                             \
    } while (false)
