/*
 * Decodes a crunched image in one pass, writing cells through put_cell as it reads. Three values
 * carry over from byte to byte: the current attribute, the start of the current row and the output
 * offset. Codes change these; characters and runs draw with them.
 */
#include "screen/crunched_screen.h"

#include "platform/platform.h"

namespace {

constexpr uint8_t code_new_row = 24;
constexpr uint8_t code_blanks = 25;
constexpr uint8_t code_run = 26;
constexpr uint8_t code_blink = 27;

}  // namespace

void draw_crunched(const uint8_t* image, uint16_t destination, uint16_t length) {
    if (length == 0) return;
    uint8_t attribute = 0;
    uint16_t row_start = destination;
    uint16_t output = destination;
    uint16_t taken = 0;
    while (taken < length) {
        uint8_t byte = image[taken++];
        if (byte <= 15) {
            attribute = static_cast<uint8_t>((attribute & 0xF0) | byte);
        } else if (byte <= 23) {
            // Byte 17 over attribute 0x0E gives 0x1E.
            attribute = static_cast<uint8_t>((attribute & 0x8F) | ((byte - 16) << 4));
        } else if (byte == code_new_row) {
            row_start = static_cast<uint16_t>(row_start + 160);
            output = row_start;
        } else if (byte == code_blanks || byte == code_run) {
            uint16_t operands = byte == code_blanks ? 1 : 2;
            // Checked before the operands are read, so no read passes length.
            if (length - taken < operands) return;
            // Sixteen bits hold the 256 cells of operand 255; eight would wrap to 0.
            uint16_t count = static_cast<uint16_t>(image[taken] + 1);
            uint8_t character = byte == code_blanks ? ' ' : image[taken + 1];
            taken = static_cast<uint16_t>(taken + operands);
            for (uint16_t i = 0; i < count; ++i, output += 2) put_cell(output, character, attribute);
        } else if (byte == code_blink) {
            attribute ^= 0x80;
        } else if (byte >= 32) {
            put_cell(output, byte, attribute);
            output += 2;
        }
    }
}
