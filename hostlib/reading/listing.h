// dosfx list and dosfx test over an installer file.  Each prints its table
// (or its JSON) on standard output and its problems on standard error, and
// returns the exit status (hostlib/exit_status.h).
#pragma once

#include <string>

#include "hostlib/reading/reading.h"

namespace dosfx {

// One line per entry chosen (name, sizes, ratio, DOS date and time,
// CRC-16) and a total; 1 when an entry's name is refused, the archive is
// cut or damaged, or a pattern matches nothing.
int list_installer(const std::string& file, const ReadingOptions& options);
// Decodes every entry chosen without writing it; 0 only when every CRC
// matches.
int test_installer(const std::string& file, const ReadingOptions& options);

}  // namespace dosfx
