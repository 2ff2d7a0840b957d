// The installer's whole interface to the display and the keyboard.
//
// Everything shown is written straight into the text video buffer, one
// cell at a time: a cell is the character (code page 437) and then its
// attribute (bits 0-3 foreground, 4-6 background, 7 blink); cells lie row
// by row, 160 bytes a row, 4,000 bytes in all.  Columns and rows count
// from 1.  Nothing here clips or checks a position: each layout keeps
// itself on the screen.  The BIOS only shapes and places the cursor and
// reads keys; DOS only prints the closing texts on the console.
//
// The attributes in use:
//    8 dark grey on black     shadows
//   23 light grey on blue     progress screen, bar, destination field
//   30 yellow on blue         headings, the title
//   31 bright white on blue   panel frame and values
//   56 dark grey on cyan      destination box, completion text
//   62 yellow on cyan         destination prompt texts
//   63 bright white on cyan   completion box
//   71 light grey on red      message and question texts
//   79 bright white on red    message and question boxes, the path asked about
#pragma once

#include <stdint.h>

#include "platform/platform.h"

inline constexpr uint16_t screen_columns = 80;
inline constexpr uint16_t screen_rows = 25;

// Byte offset of cell (column, row) in the cell buffer.
inline uint16_t cell_address(int16_t column, int16_t row) {
    return static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2);
}

// Writes the characters of text into consecutive cells from (column, row),
// going on into the next row past column 80.
void put_text(int16_t column, int16_t row, const char* text, uint8_t attribute);
// Exactly width cells: the text's first width characters, then blanks.
// Lengths and widths are counted in a byte.
void put_field(uint8_t column, uint8_t row, uint8_t attribute, const char* text, uint8_t width);
// The whole rows first_row up to, not including, end_row.
void fill_rows(int16_t first_row, int16_t end_row, uint8_t character, uint8_t attribute);

// A copy of all 4,000 bytes of cells (no cursor), owned by whoever took it.
using SavedScreen = ScreenCopy;
// no_screen_copy when memory is lacking; restore_screen and
// release_saved_screen then do nothing.
SavedScreen save_screen();
void restore_screen(SavedScreen saved);
void release_saved_screen(SavedScreen saved);

// The mode the screen was in when the run began, for end_text_mode: the
// run switches to 80 x 25 colour text (mode 3) unless the screen is in
// an 80-column text mode already, and puts the user's mode, and the
// cursor's place in it, back at its end.  A mode set clears the screen,
// so the saved screen is taken before begin_text_mode and restored after
// end_text_mode.
struct UserTextMode {
    uint8_t mode;
    uint8_t column, row;  // the cursor's, 0-based
    bool switched;
};
UserTextMode begin_text_mode();
void end_text_mode(const UserTextMode& user);

void set_cursor_shape(uint8_t start, uint8_t end);
void get_cursor_shape(uint8_t* start, uint8_t* end);
void move_cursor(uint8_t column, uint8_t row);
uint8_t cursor_column();
uint8_t cursor_row();

// One key: its character code 1..255, or 0 for an extended key, whose scan
// code the next call returns without waiting.  The pending scan code is
// shared by every caller for the whole run.  Ctrl-C and Ctrl-Break both
// read as key_break: they leave where Esc leaves, and never answer yes.
inline constexpr int16_t key_escape = 27;
inline constexpr int16_t key_break = 3;
int16_t read_key();
// Drops every key typed ahead: those waiting in the BIOS buffer and a
// pending scan code.  A question asked after it is answered by a key typed
// for it.
void flush_keys();
// Drops only a pending scan code: the next read waits for a key.
void drop_pending_scan_code();
// Letters a-z to A-Z; the code is taken as a signed byte, so 128..255
// come back as -128..-1.
int16_t upcase_key(int16_t code);
// The text to standard output, character by character, through DOS.
void print_console(const char* text);
