/*
 * Writes a NUL-terminated text straight into consecutive cells, one put_cell each, two bytes
 * apart.
 */
#include "screen/text_screen.h"

#include "platform/platform.h"

void put_text(int16_t column, int16_t row, const char* text, uint8_t attribute) {
    uint16_t offset = cell_address(column, row);
    for (uint16_t i = 0; text[i] != 0; ++i, offset += 2)
        put_cell(offset, static_cast<uint8_t>(text[i]), attribute);
}
