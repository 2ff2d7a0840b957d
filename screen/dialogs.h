// Framed boxes and the modal dialogs.
//
// A box (left, top, right, bottom) occupies columns left to right + 1 and
// rows top to bottom: a blank column on either side, a single-line frame
// from column left + 1 to column right, a blank interior, and a shadow two
// columns right and one row down that keeps the characters beneath it and
// turns them dark grey (attribute 8).  Callers keep right >= left + 2,
// top < bottom, and the box with its shadow on the screen.
//
// show_message and ask_overwrite put the screen back as they found it;
// show_completion does not, since the run restores the whole screen right
// after it.  None of them moves or shows the cursor.
#pragma once

#include <stdint.h>

void draw_box(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t attribute);
// line2 may be absent (nullptr): a one-line box.  The box spans columns 2
// to 76, or further right to hold a line of 70 or 71 characters; a longer
// line is cut at 71.  Returns after any key.
void show_message(const char* line1, const char* line2);
// The same box for count lines, 1 to 6, one below the other; it ends on
// row 13 as show_message's does and begins higher for more lines.
void show_lines(const char* const* lines, uint8_t count);

// A path as the boxes show it: itself when it has at most box_path_room
// characters, else three dots and its last box_path_room - 3, so that the
// file's name stays in sight and the path ends within the box.  shortened
// has room for box_path_room characters and the NUL.
inline constexpr uint8_t box_path_room = 69;
const char* path_within_box(const char* path, char* shortened);
// False when the user answers N or n, Ctrl-C or Ctrl-Break (keep the
// file), true for any other key (replace it).
bool ask_overwrite(const char* path);
// The completion box with message, centred; returns after any key.
void show_completion(const char* message);
