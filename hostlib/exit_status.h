// The exit statuses of dosfx: one scheme for every command, so that a
// number means the same whatever the command.  Each command uses the ones
// that can happen to it; `dosfx run` adds the outcomes of the installer's
// run (3, 4, 7).  A run ended by a signal ends as the signal's default
// action does (128 + N in a shell).
#pragma once

namespace dosfx {

// Done: built, listed, every CRC matched, extracted, installed, written.
inline constexpr int exit_ok = 0;
// Refused or damaged: an entry damaged (CRC), refused (its name) or not
// extracted; an input, setting or limit that build refuses; a file in the
// way (OUT without --force, existing files without --overwrite).
inline constexpr int exit_entry_failed = 1;
// The input cannot be used: it cannot be read, is not an installer (or not
// an LHA archive), is truncated, or holds no configuration record.
inline constexpr int exit_bad_file = 2;
// run: the installer file holds no archive ("Error: SFX has no data!").
inline constexpr int exit_no_archive = 3;
// run: cancelled by the user (Esc).
inline constexpr int exit_cancelled = 4;
// A file could not be written or created (a full disk, no permission), or
// what was written did not read back intact; nothing half-written is left.
inline constexpr int exit_write_failed = 5;
// Out of memory.
inline constexpr int exit_no_memory = 6;
// run: a bad --drive, or no terminal to run in.
inline constexpr int exit_bad_setup = 7;
// The command line: an unknown command or option, a missing or extra
// argument, a bad value.  64 as in sysexits.h (EX_USAGE).
inline constexpr int exit_usage = 64;

}  // namespace dosfx
