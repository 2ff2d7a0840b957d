// dosfx run: the installer's own run in the terminal, as DOS would run it.
#pragma once

#include <map>
#include <string>

#include "hostlib/exit_status.h"

namespace dosfx {

// The exit status of a run keeps 1 and 2 of the common scheme and adds the
// outcomes of the installer's run:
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
inline constexpr int run_exit_installed = exit_ok;
inline constexpr int run_exit_damaged = exit_entry_failed;
inline constexpr int run_exit_bad_file = exit_bad_file;
inline constexpr int run_exit_no_archive = exit_no_archive;
inline constexpr int run_exit_cancelled = exit_cancelled;
inline constexpr int run_exit_write_failed = exit_write_failed;
inline constexpr int run_exit_no_memory = exit_no_memory;
inline constexpr int run_exit_bad_setup = exit_bad_setup;

// Runs the installer in file with each letter of drives mapped onto its
// directory (none: C: is the current directory).
int run_in_terminal(const std::string& file, std::map<char, std::string> drives);

}  // namespace dosfx
