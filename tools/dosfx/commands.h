// The subcommands of the dosfx tool.  Each returns the process exit status,
// one of those in exit_status.h.
#pragma once

#include <string>
#include <vector>

#include "tools/dosfx/build_settings.h"
#include "tools/dosfx/exit_status.h"

namespace CLI {
class App;
}

enum class ExistingFiles { refuse, overwrite, skip };

namespace dosfx {

int list_command(const std::string& file);
int test_command(const std::string& file);
// quiet: no progress bar and no line for the files that are fine.
int extract_command(const std::string& file, const std::string& directory, ExistingFiles policy, bool quiet);

// dosfx run: the installer's own run in the terminal.  Its exit status
// keeps 1 and 2 as above and adds the outcomes of the run:
//   0  installed, every file intact
//   1  files damaged or refused (the installer's damage warning), or a file
//      that was there could not be replaced
//   2  FILE cannot be read, or holds no configuration record
//   3  FILE holds no archive (the installer says "Error: SFX has no data!")
//   4  cancelled: Esc at the introduction, the destination prompt or the
//      message that the terminal is too small
//   5  a write failed or came up short (the disk may be full or
//      write-protected): the run stopped there
//   6  out of memory
//   7  a bad --drive, or no terminal to run in
// A run ended by a signal (Ctrl-C) ends as that signal's default action does.
inline constexpr int run_exit_installed = 0;
inline constexpr int run_exit_damaged = exit_entry_failed;
inline constexpr int run_exit_bad_file = exit_bad_file;
inline constexpr int run_exit_no_archive = exit_no_archive;
inline constexpr int run_exit_cancelled = exit_cancelled;
inline constexpr int run_exit_write_failed = exit_write_failed;
inline constexpr int run_exit_no_memory = exit_no_memory;
inline constexpr int run_exit_bad_setup = exit_bad_setup;

// drives: "X=DIR" each (also "X:=DIR"); none maps C: to the current
// directory.
int run_command(const std::string& file, const std::vector<std::string>& drives);

// dosfx build: makes an installer from files.
//   0  built, and checked by decoding it again
//   1  refused: an input, a setting or a limit (every problem is named),
//      or OUT exists without --force; nothing is written
//   2  an --import archive cannot be used (not LHA, truncated)
//   5  OUT could not be written, or the check of what was written failed;
//      nothing is left behind
//   6  out of memory
inline constexpr int build_exit_ok = exit_ok;
inline constexpr int build_exit_refused = exit_entry_failed;
inline constexpr int build_exit_bad_file = exit_bad_file;
inline constexpr int build_exit_failed = exit_write_failed;

int build_command(const BuildRequest& request);

// Registers "build" with app; parsing fills request.
CLI::App* add_build_subcommand(CLI::App& app, BuildRequest& request);

}  // namespace dosfx
