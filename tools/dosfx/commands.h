// The subcommands of the dosfx tool.  Each returns the process exit status:
//   0  success
//   1  an entry damaged, refused or not written, or an existing file in the way
//   2  the file is not an installer, cannot be read, or its archive is truncated
#pragma once

#include <string>

enum class ExistingFiles { refuse, overwrite, skip };

namespace dosfx {

inline constexpr int exit_ok = 0;
inline constexpr int exit_entry_failed = 1;
inline constexpr int exit_bad_file = 2;

int list_command(const std::string& file);
int test_command(const std::string& file);
int extract_command(const std::string& file, const std::string& directory, ExistingFiles policy);

}  // namespace dosfx
