// The host backends' stand-in for the text video buffer at B800h: 80 x 25
// cells of a character byte and an attribute byte, row by row.  put_cell of
// each backend stores into it; the host tool and the tests read it back.

#include <array>

#include "platform/host/common/host_common.h"
#include "platform/host/host_platform.h"

namespace host::detail {

namespace {

constexpr uint8_t blank_character = ' ';
constexpr uint8_t blank_attribute = 0x07;  // light grey on black, as DOS clears the screen

std::array<uint8_t, screen_bytes> cells = [] {
    std::array<uint8_t, screen_bytes> blank{};
    for (size_t i = 0; i < blank.size(); i += 2) {
        blank[i] = blank_character;
        blank[i + 1] = blank_attribute;
    }
    return blank;
}();

}  // namespace

// A write that would reach past the last cell is dropped: the video buffer
// of the real machine goes on beyond the visible page, this one does not.
void store_cell(uint16_t byte_offset, uint8_t character, uint8_t attribute) {
    if (byte_offset >= screen_bytes - 1)
        return;
    cells[byte_offset] = character;
    cells[byte_offset + 1u] = attribute;
}

void blank_cells() {
    for (size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = blank_character;
        cells[i + 1] = blank_attribute;
    }
}

}  // namespace host::detail

namespace host {

const uint8_t* screen_cells() { return detail::cells.data(); }

}  // namespace host
