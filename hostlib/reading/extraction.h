// dosfx extract over an installer file: its entries as files in a
// directory, or their bytes on standard output.
#pragma once

#include <string>

#include "hostlib/reading/reading.h"

namespace dosfx {

// What to do where a file of an entry's name exists already.
enum class ExistingFiles { refuse, overwrite, skip };

// Extracts every entry chosen into directory (made when missing), or with
// options.to_stdout to standard output.  Returns the exit status
// (hostlib/exit_status.h).
int extract_installer(const std::string& file, const std::string& directory, ExistingFiles policy,
                      const ReadingOptions& options);

}  // namespace dosfx
