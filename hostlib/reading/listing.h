// dosfx list and dosfx test over an installer file.  Each prints its table
// on standard output and its problems on standard error, and returns the
// exit status (hostlib/exit_status.h).
#pragma once

#include <string>

namespace dosfx {

// One line per entry (name, sizes, ratio, DOS date and time, CRC-16) and a
// total; 1 when an entry's name is refused.
int list_installer(const std::string& file);
// Decodes every entry without writing it; 0 only when every CRC matches.
int test_installer(const std::string& file);

}  // namespace dosfx
