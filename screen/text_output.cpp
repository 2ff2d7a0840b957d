/*
 * Turns texts and row ranges into runs of cells, starting at cell_address and stepping two bytes a
 * cell.
 */
#include "screen/text_screen.h"

void put_text(int16_t column, int16_t row, const char* text, uint8_t attribute) {
    uint16_t length = 0;
    while (text[length] != 0) ++length;
    put_cells(cell_address(column, row), text, length, attribute);
}

void put_field(uint8_t column, uint8_t row, uint8_t attribute, const char* text, uint8_t width) {
    uint8_t length = 0;
    while (text[length] != 0 && length != 255) ++length;
    uint8_t i = length < width ? length : width;
    uint16_t offset = cell_address(column, row);
    put_cells(offset, text, i, attribute);
    // i already counts the cells written, so the blanks go on from there: 3 characters in a width
    // of 12 leave nine.
    for (offset += 2 * i; i < width; ++i, offset += 2) put_cell(offset, ' ', attribute);
}

void fill_rows(int16_t first_row, int16_t end_row, uint8_t character, uint8_t attribute) {
    // Without this a reversed range would wrap to a huge unsigned cell count.
    if (end_row <= first_row) return;
    uint16_t offset = cell_address(1, first_row);
    uint16_t cells = static_cast<uint16_t>((end_row - first_row) * screen_columns);
    for (uint16_t i = 0; i < cells; ++i, offset += 2) put_cell(offset, character, attribute);
}

void print_console(const char* text) {
    for (uint16_t i = 0; text[i] != 0; ++i) print_char(text[i]);
}
