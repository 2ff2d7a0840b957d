// The dosfx under test, run in a temporary directory.  DOSFX_TOOL is the
// including test program's own: the Linux build, or the runner that
// starts dosfx.exe through wine.
#pragma once

#include <string>

#include "support/shell.h"
#include "testkit/installer_image.h"

namespace support {

inline ToolRun dosfx(const testkit::TempDir& dir, const std::string& args) {
    return run_in(dir.path(), quoted(DOSFX_TOOL) + " " + args);
}

}  // namespace support
