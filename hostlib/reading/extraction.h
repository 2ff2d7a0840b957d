// dosfx extract over an installer file: its entries as files in a
// directory.
#pragma once

#include <string>

namespace dosfx {

// What to do where a file of an entry's name exists already.
enum class ExistingFiles { refuse, overwrite, skip };

// Extracts every entry into directory (made when missing).  quiet: no
// progress bar and no line for the files that are fine.  Returns the exit
// status (hostlib/exit_status.h).
int extract_installer(const std::string& file, const std::string& directory, ExistingFiles policy, bool quiet);

}  // namespace dosfx
