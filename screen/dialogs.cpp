#include "screen/dialogs.h"

#include "screen/text_screen.h"

namespace {

constexpr uint8_t shadow_attribute = 8;
constexpr uint8_t message_box = 79;   // bright white on red
constexpr uint8_t message_text = 71;  // light grey on red
constexpr uint8_t completion_box = 63;
constexpr uint8_t completion_text = 56;

const char overwrite_question[] = "Warning!  This file exists already.  Overwrite [Y/N]? ";
constexpr uint8_t longest_message_line = 71;
constexpr uint8_t longest_done_line = 69;

// One box row from column left: a blank, the left character, fill cells
// of the middle character, the right character, a blank.
void put_box_row(uint8_t left, uint8_t row, uint8_t first, uint8_t middle, uint8_t last, uint8_t fill,
                 uint8_t attribute) {
    char text[84];
    uint8_t n = 0;
    text[n++] = ' ';
    text[n++] = static_cast<char>(first);
    for (uint8_t i = 0; i < fill; ++i) text[n++] = static_cast<char>(middle);
    text[n++] = static_cast<char>(last);
    text[n++] = ' ';
    text[n] = 0;
    put_text(left, row, text, attribute);
}

void darken(uint8_t column, uint8_t row) {
    uint16_t offset = cell_address(column, row);
    put_cell(offset, static_cast<uint8_t>(read_cell(offset) & 0xFF), shadow_attribute);
}

}  // namespace

void draw_box(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t attribute) {
    // The shadow row is read before the box is drawn and written after it,
    // so the box's own bottom-right cells never end up in it.
    const uint8_t shadow_cells = static_cast<uint8_t>(right - left + 2);
    uint8_t shadow_row[84];
    for (uint8_t i = 0; i < shadow_cells && i < sizeof(shadow_row); ++i)
        shadow_row[i] = static_cast<uint8_t>(read_cell(cell_address(left + 2 + i, bottom + 1)) & 0xFF);

    const uint8_t fill = static_cast<uint8_t>(right - left - 2);
    put_box_row(left, top, 218, 196, 191, fill, attribute);
    put_box_row(left, bottom, 192, 196, 217, fill, attribute);
    for (uint8_t row = static_cast<uint8_t>(top + 1); row < bottom; ++row) {
        put_box_row(left, row, 179, ' ', 179, fill, attribute);
        darken(static_cast<uint8_t>(right + 2), row);
        darken(static_cast<uint8_t>(right + 3), row);
    }
    for (uint8_t i = 0; i < shadow_cells && i < sizeof(shadow_row); ++i)
        put_cell(cell_address(left + 2 + i, bottom + 1), shadow_row[i], shadow_attribute);
    darken(static_cast<uint8_t>(right + 2), bottom);
    darken(static_cast<uint8_t>(right + 3), bottom);
}

namespace {

uint8_t length_of(const char* text) {
    uint8_t n = 0;
    while (text[n] != 0 && n != 255) ++n;
    return n;
}

// A line of a message box, cut where the box ends.
void put_message_line(uint8_t row, const char* text, uint8_t room) {
    uint8_t length = length_of(text);
    put_field(5, row, message_text, text, length < room ? length : room);
}

}  // namespace

void show_lines(const char* const* lines, uint8_t count) {
    SavedScreen saved = save_screen();
    // The box ends on row 13 and grows upwards, a row for each line, with
    // a blank row above and below them.
    const uint8_t top = static_cast<uint8_t>(10 - count);
    // The box reaches column 75, or further right for a longer line: the
    // text from column 5, a blank and the frame behind its longest line,
    // and the shadow within column 80, which leaves room for 71 characters.
    uint8_t longest = 0;
    for (uint8_t i = 0; i < count; ++i)
        if (length_of(lines[i]) > longest) longest = length_of(lines[i]);
    uint8_t right = longest > longest_message_line ? 77 : longest > 69 ? static_cast<uint8_t>(longest + 6) : 75;
    draw_box(2, top, right, 13, message_box);
    for (uint8_t i = 0; i < count; ++i)
        put_message_line(static_cast<uint8_t>(top + 2 + i), lines[i], longest_message_line);
    read_key();
    restore_screen(saved);
    release_saved_screen(saved);
}

void show_message(const char* line1, const char* line2) {
    const char* const lines[] = {line1, line2};
    show_lines(lines, line2 != nullptr ? 2 : 1);
}

const char* path_within_box(const char* path, char* shortened) {
    const uint8_t length = length_of(path);
    if (length <= box_path_room) return path;
    // The end of a path names the file: it is kept, and three dots stand
    // for what is left out before it.
    const char* tail = path + length - (box_path_room - 3);
    shortened[0] = shortened[1] = shortened[2] = '.';
    for (uint8_t i = 0; i + 3 <= box_path_room; ++i) shortened[i + 3] = tail[i];
    return shortened;
}

bool ask_overwrite(const char* path) {
    SavedScreen saved = save_screen();
    draw_box(2, 8, 75, 13, message_box);
    put_text(5, 11, overwrite_question, message_text);
    char shortened[box_path_room + 1];
    put_text(5, 10, path_within_box(path, shortened), message_box);
    uint8_t answer = static_cast<uint8_t>(upcase_key(read_key()));
    restore_screen(saved);
    release_saved_screen(saved);
    return answer != 'N' && answer != key_break;
}

// Centred, the box growing with the text.  At 68 or 69 characters its
// blank margin starts in column 1; a longer text (only in a record that the
// building tool did not make, which stops at 69) is cut there.
void show_completion(const char* message) {
    uint8_t length = length_of(message);
    if (length > longest_done_line) length = longest_done_line;
    uint8_t half = static_cast<uint8_t>(length / 2);
    draw_box(static_cast<uint8_t>(35 - half), 9, static_cast<uint8_t>(41 + half), 13, completion_box);
    put_field(static_cast<uint8_t>(38 - half), 11, completion_text, message, length);
    read_key();
}
