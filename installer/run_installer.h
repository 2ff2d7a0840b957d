// The installer's whole run: save the screen, find the archive in the own
// file, show the introduction, draw the progress screen, ask for the
// destination, extract every entry, report, put the screen back and print
// the closing texts.
#pragma once

#include <stdint.h>

// What the run's exit status says.
enum RunResult : int16_t {
    run_installed = 0,     // every entry written and intact
    run_no_archive = 1,    // the own file carries no archive (or cannot be read)
    run_cancelled = 2,     // Esc at the introduction or the destination prompt
    run_damaged = 3,       // an entry damaged or refused
    run_no_memory = 4,     // memory for the screen copy or the decoder is lacking
    run_write_failed = 5,  // a target not created, or a write that failed or came up short: the
                           // disk may be full or write-protected
};

// The first line of the damage warning, in its box and on the console; the
// second is the record's contact_text.
extern const char damage_warning[];

// own_path: the installer's own file, as DOS hands it to the program.
RunResult run_installer(const char* own_path);
