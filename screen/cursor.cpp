/*
 * Wraps the BIOS cursor calls, converting between columns and rows counted from 1 and the BIOS's
 * from 0.
 */
#include "screen/text_screen.h"

void set_cursor_shape(uint8_t start, uint8_t end) { bios_set_cursor_shape(start, end); }

void get_cursor_shape(uint8_t* start, uint8_t* end) {
    BiosCursor cursor = bios_get_cursor();
    *start = cursor.shape_start;
    *end = cursor.shape_end;
}

void move_cursor(uint8_t column, uint8_t row) {
    // Both must be at least 1: 0 would wrap to 255.
    bios_set_cursor_position(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1));
}

uint8_t cursor_column() { return static_cast<uint8_t>(bios_get_cursor().column + 1); }

uint8_t cursor_row() { return static_cast<uint8_t>(bios_get_cursor().row + 1); }
