/*
 * Turns the BIOS cursor's scan lines and position into a look, and cuts the size message into
 * lines; neither function keeps state, and drawing is left to the caller.
 */
#include "platform/host/common/terminal_picture.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace host::detail {

CursorLook wanted_cursor(const BiosCursor& cursor) {
    // The mask drops bit 5, the hide flag, so that it cannot distort the comparison of scan lines.
    const int first = cursor.shape_start & 0x1F;
    const int last = cursor.shape_end & 0x1F;
    if ((cursor.shape_start & 0x20) != 0 || first > last) return CursorLook::hidden;
    if (cursor.column >= picture_columns || cursor.row >= picture_rows) return CursorLook::hidden;
    return last - first >= 2 ? CursorLook::block : CursorLook::underline;
}

void wrap_size_message(const char* window, int columns, int rows,
                       const std::function<void(int row, const char* text, std::size_t length)>& show) {
    char size[96];
    std::snprintf(size, sizeof size, "this one has %d columns and %d rows.", columns, rows);
    const std::string text = std::string("The installer needs ") + window + " of at least 80 columns and 25 rows; " +
                             size + " Make the window larger to go on, or press Esc to leave.";
    int row = 0;
    size_t start = 0;
    // At least 1, or start would not advance and the rows would fill with empty lines.
    const size_t width = columns > 0 ? static_cast<size_t>(columns) : 1;
    while (start < text.size() && row < rows) {
        size_t end = std::min(text.size(), start + width);
        if (end < text.size()) {
            // The search includes end itself, so a word that just fills the line stays whole: at
            // width 9, "installer" does. A longer word is cut at the width.
            const size_t blank = text.rfind(' ', end);
            if (blank != std::string::npos && blank > start) end = blank;
        }
        // The line is not terminated at its length, and the text lives only until this function
        // returns.
        show(row++, text.c_str() + start, end - start);
        start = end;
        while (start < text.size() && text[start] == ' ') ++start;
    }
}

}  // namespace host::detail
