// INSTALL.EXE's own INT 23h (Ctrl-C, Ctrl-Break) and INT 24h (critical
// error) handlers, in place for the whole run.  DOS would otherwise end the
// program half-way at a Ctrl-C, or paint "Abort, Retry, Fail?" over the
// screen at a drive that is not ready.
#pragma once

#include <stdint.h>

// Saves the vectors and DOS's BREAK setting, installs the handlers and
// turns BREAK off, so that DOS looks for Ctrl-C only at console I/O, not
// at every disk call (where it would echo ^C onto the screen).
void install_dos_handlers();
// Puts the vectors and BREAK back as they were; the last thing before the
// exit.
void restore_dos_handlers();

// Whether the INT 23h handler has run since the last call; clears the note.
bool take_ctrl_c();

#ifdef DOSFX_SCREEN_DUMP
// Test builds only: writes C:\HANDLERS.DMP, six words: CS, the INT 23h and
// INT 24h vectors (offset, segment each) as DOS hands them out, and AX as
// INT 24h answers a "drive not ready" on A: that allows every answer;
// then issues INT 23h as DOS does at a Ctrl-C.
void probe_dos_handlers();
#endif
