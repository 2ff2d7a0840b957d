// What the terminals of `dosfx run` share, whatever draws them
// (platform/host/terminal.cpp with curses, platform/windows/terminal_windows.cpp
// with the Win32 console): the picture's size, the look of the BIOS
// cursor, and the message that a window too small for the picture shows.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/platform.h"

namespace host::detail {

constexpr int picture_columns = 80;
constexpr int picture_rows = 25;

// Hidden while bit 5 of the start scan line is set (or start lies below
// end, which shows nothing on a VGA either) or the cursor is off the
// picture; otherwise a block for a shape of three or more scan lines (4-7,
// insert mode) and an underline for fewer (6-7).
enum class CursorLook { unknown, hidden, underline, block };
CursorLook wanted_cursor(const BiosCursor& cursor);

// The message for a window of columns x rows (window names it: "a
// terminal"), wrapped at blanks to the window's width: show(row, text,
// length) for each line, from row 0, as far as the rows reach.
void wrap_size_message(const char* window, int columns, int rows,
                       const std::function<void(int row, const char* text, std::size_t length)>& show);

}  // namespace host::detail
