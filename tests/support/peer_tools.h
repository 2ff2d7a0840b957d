// Tests that run a program nobody here wrote (jlha, lhasa, 7zz, bsdtar,
// dosbox, node and the npm package emulators, mtools, tmux, Xvfb, ...) to
// check dosfx against it.  Where such a peer is missing they skip, except
// under CI (CI=true): there scripts/packages.txt installs every one, so a
// missing peer is a fault, and a lost package cannot pass unseen.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace support {

// Whether the environment variable CI is "true".
bool under_ci();

// Whether program is found on PATH (as the shell's command -v finds it).
bool have_program(const std::string& program);

}  // namespace support

// Leaves the test (or its SetUp) for want of a peer: skipped in a normal
// run, failed under CI.  why says what is missing ("jlha is not installed").
#define SKIP_WITHOUT_PEER(why)                                                             \
    do {                                                                                   \
        if (::support::under_ci()) GTEST_FAIL() << (why) << " (CI=true needs every peer)"; \
        GTEST_SKIP() << (why);                                                             \
    } while (false)
