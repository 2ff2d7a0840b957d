// The browser's backend is the host backend (platform/host/host_backend.cpp)
// on emscripten's memory file system, without a terminal: the page runs
// no installer here (it has DOSBox for that), only reads, checks and
// extracts archives.  So, as the host backend is before `dosfx run` starts
// its terminal: the cells stay in memory, a key read answers Esc, which
// ends any dialogue at once, and the console goes straight to stdout.

#include "platform/host/terminal.h"

namespace host::terminal {

void cells_changed() {}

uint16_t read_key() { return 0x011b; }  // Esc: scan code 01h, character 1Bh

void flush_keys() {}

bool hold_console_char(char) { return false; }

}  // namespace host::terminal
