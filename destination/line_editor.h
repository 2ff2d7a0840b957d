// A one-line editor in a fixed-width field of the text screen.
//
// Left, Right, Home and End move the cursor; Backspace and Del remove;
// Ins switches between inserting (cursor lines 4-7) and overwriting
// (lines 6-7).  Letters are entered in upper case and fifteen characters
// that no DOS path holds are refused without a sound.  The editor works on
// a copy and hands it back only on Enter; Esc leaves the caller's text as
// it was.  On the way out the cursor goes back where it was, with the
// shape it had.  The editor's first key is one typed for it: the second
// half of an extended key read before (at the introduction, to close a
// message box) is dropped, never entered as a character.
//
// The editor counts the text's length itself (counted_length).  A
// character typed into the field's last cell just behind a text of
// width - 1 characters is stored but not counted: the text then fills the
// field, and End, Right and Del treat that last character as lying beyond
// the end.
#pragma once

#include <stdint.h>

// True on Enter (text now holds the edited line), false on Esc, Ctrl-C or
// Ctrl-Break.  text holds at
// most 255 characters and has room for the greater of width and its own
// length, plus the NUL; width is 1 to 255.
bool edit_line(char* text, uint8_t column, uint8_t row, uint8_t width, uint8_t attribute);

// True when a typed code may enter the text; the code is taken as a signed
// byte, so 128..255 are always accepted.
bool is_path_char(int16_t code);
// Moves the text from position on one place right and stores character
// there; the NUL behind the old terminator ends the longer text.
void insert_char(char* text, char character, int16_t position);
// Moves the text behind position one place left; the byte that held the
// last character becomes NUL.
void delete_char(char* text, int16_t position);
// From the first NUL among the first count bytes, every byte below count
// becomes NUL; without a NUL there nothing changes.
void clear_tail(char* text, uint8_t count);
