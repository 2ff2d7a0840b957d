// The POSIX backend's terminal: shows the 80 x 25 cells and the BIOS cursor
// on the user's terminal and reads keys from it as BIOS key words.  Only
// `dosfx run` starts it (host::start_terminal); until then, and after
// host::stop_terminal, the backend is the plain one: cells stay in memory,
// a key read answers Esc and the console goes straight to stdout.
//
// The terminal screen (curses, on /dev/tty, in the alternate screen) is
// entered lazily, at the first cell written or key awaited, so that a run
// that never draws (an installer without an archive) prints its line on
// the normal screen and leaves no trace.  From then on the picture is
// redrawn when a key is awaited and, while cells change, at most every
// 30 ms: the installer only waits on keys, and extraction must not wait
// on the terminal.
#pragma once

#include <cstdint>

namespace host::terminal {

// The cells have changed (put_cell, a restored screen copy).
void cells_changed();

// INT 16h AH=00h: waits for a key and answers its BIOS word, the scan code
// in the high byte and the character in the low byte (0 for an extended
// key).  Esc at once while no terminal is started.
uint16_t read_key();
// Drops the keys typed ahead and not yet read.  Nothing while no terminal
// is shown.
void flush_keys();

// print_char's character while the terminal screen is shown: kept, and
// written to stdout once the normal screen is back, where DOS would have
// printed it below the prompt.  False when the character should go out at
// once.
bool hold_console_char(char c);

}  // namespace host::terminal
