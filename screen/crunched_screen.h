// The crunched screen format and the progress screen stored in it.
//
// A crunched image is a byte stream that mixes characters with one-byte
// codes, decoded straight into the cell buffer:
//
//    0-15   foreground: the attribute's low four bits become the byte
//   16-23   background: bits 4-6 become (byte - 16); blink and foreground stay
//   24      new row: the row start moves on 80 cells; output goes there
//   25 c    c + 1 blanks in the current attribute
//   26 c ch c + 1 cells of character ch (any byte value)
//   27      blink toggle: bit 7 of the attribute flips
//   28-31   nothing
//   32-255  one cell of that character in the current attribute
//
// The attribute starts at 0.  Output is linear in the buffer: only code 24
// starts a new row of the image, and it moves from the row start, so after
// exactly 80 cells it lands on the cell that output has reached anyway.
#pragma once

#include <stdint.h>

inline constexpr uint16_t progress_screen_size = 469;

// Decodes the first length bytes of image into the cell buffer from the
// cell at destination (a byte offset, as cell_address gives it).  A run
// whose operand bytes lie beyond length ends the decoding unwritten.
void draw_crunched(const uint8_t* image, uint16_t destination, uint16_t length);
