// Cell-level output to the 80 x 25 text screen.
//
// A cell is two bytes, the character (code page 437) and its attribute
// (bits 0-3 foreground, 4-6 background, 7 blink); cells lie row by row,
// 160 bytes a row.  Columns and rows count from 1.  Nothing here clips or
// checks a position: each layout keeps itself on the screen.
#pragma once

#include <stdint.h>

inline constexpr uint16_t screen_columns = 80;
inline constexpr uint16_t screen_rows = 25;

// Byte offset of cell (column, row) in the cell buffer.
inline uint16_t cell_address(int16_t column, int16_t row) {
    return static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2);
}

// Writes the characters of text into consecutive cells from (column, row),
// going on into the next row past column 80.
void put_text(int16_t column, int16_t row, const char* text, uint8_t attribute);
