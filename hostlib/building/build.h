// dosfx build: files in, installer out (build.cpp shows the layout of the
// file it writes).
#pragma once

#include "hostlib/building/build_settings.h"
#include "hostlib/exit_status.h"

namespace dosfx {

// The exit statuses of a build:
//   0  built, and checked by decoding it again
//   1  refused: an input, a setting or a limit (every problem is named),
//      or OUT exists without --force; nothing is written
//   2  an --import archive cannot be used (not LHA, truncated)
//   5  OUT could not be written, or the check of what was written failed;
//      nothing is left behind
//   6  out of memory
inline constexpr int build_exit_ok = exit_ok;
inline constexpr int build_exit_refused = exit_entry_failed;
inline constexpr int build_exit_failed = exit_write_failed;

// Makes the installer that request describes, reporting every problem as
// a line on standard error.  May throw std::bad_alloc.
int build_installer(const BuildRequest& request);

}  // namespace dosfx
