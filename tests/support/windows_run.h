// The tool-level tests also run against dosfx.exe under wine (the
// dosfx_wine_tests program, built with DOSFX_TOOL_ON_WINDOWS).  A case
// that stages something only a POSIX host has (a FIFO, a device node, a
// symbolic link, a signal, a resource limit, a terminal) is left out there,
// and says why.
#pragma once

#include <gtest/gtest.h>

#ifdef DOSFX_TOOL_ON_WINDOWS
inline constexpr bool tool_on_windows = true;
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "left out against dosfx.exe: " << (reason)
#else
inline constexpr bool tool_on_windows = false;
#define SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif
