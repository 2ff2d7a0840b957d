/*
 * Edits one line of text in a loop that redraws the field, places the cursor, reads a key and
 * changes a working buffer. The buffer is shared by every call, so calls must not overlap. The
 * cursor index and the counted length are kept beside it and must change together with it, since
 * insert_char and delete_char find the end by the NUL and know nothing of either. Enter, Esc and
 * break all leave through the same lines that restore the cursor.
 */
#include "destination/line_editor.h"

#include "screen/text_screen.h"

namespace {

// The text being edited, shared by every call; all NUL at start.
char edit_buffer[256];

constexpr int16_t key_backspace = 8;
constexpr int16_t key_enter = 13;

// Scan codes of the extended keys the editor knows.
constexpr int16_t scan_home = 71;
constexpr int16_t scan_left = 75;
constexpr int16_t scan_right = 77;
constexpr int16_t scan_end = 79;
constexpr int16_t scan_insert = 82;
constexpr int16_t scan_delete = 83;

constexpr uint8_t insert_shape_start = 4;
constexpr uint8_t overwrite_shape_start = 6;
constexpr uint8_t shape_end = 7;

int16_t text_length(const char* text) {
    int16_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

bool is_path_char(int16_t code) {
    switch (static_cast<int8_t>(code)) {
        case ' ':
        case '"':
        case '*':
        case '+':
        case ',':
        case '/':
        case ';':
        case '<':
        case '=':
        case '>':
        case '?':
        case '[':
        case ']':
        case '^':
        case '|':
            return false;
        default:
            return true;
    }
}

void insert_char(char* text, char character, int16_t position) {
    int16_t end = text_length(text);
    // Runs from the end down so that each character is moved before its place is overwritten.
    // Inserting B at 1 in "AC" puts C over the terminator at 2, then B at 1; the byte at 3 must
    // already be NUL.
    for (int16_t i = end; i > position; --i) text[i] = text[i - 1];
    text[position] = character;
}

void delete_char(char* text, int16_t position) {
    int16_t end = text_length(text);
    for (int16_t i = position; i + 1 < end; ++i) text[i] = text[i + 1];
    // Runs even when position is at or past the end, and then takes off the last character, so
    // callers must check the position first.
    if (end > 0) text[end - 1] = 0;
}

void clear_tail(char* text, uint8_t count) {
    uint16_t i = 0;
    while (i < count && text[i] != 0) ++i;
    for (; i < count; ++i) text[i] = 0;
}

bool edit_line(char* text, uint8_t column, uint8_t row, uint8_t width, uint8_t attribute) {
    const uint8_t saved_column = cursor_column();
    const uint8_t saved_row = cursor_row();
    int16_t counted_length = text_length(text);
    bool insert_mode = true;
    bool result = true;

    int16_t i = 0;
    do {
        edit_buffer[i] = text[i];
    } while (text[i++] != 0 && i < static_cast<int16_t>(sizeof(edit_buffer)));
    edit_buffer[sizeof(edit_buffer) - 1] = 0;
    // Behind the terminator the buffer is NUL, as at program start: a
    // character typed into the field's last cell is not followed by the
    // tail of a longer text that an earlier call left there (clear_tail
    // reaches only up to the last cell).
    while (i < static_cast<int16_t>(sizeof(edit_buffer))) edit_buffer[i++] = 0;

    uint8_t saved_start = 0;
    uint8_t saved_end = 0;
    get_cursor_shape(&saved_start, &saved_end);

    drop_pending_scan_code();
    const int16_t last_cell = static_cast<int16_t>(width - 1);
    // The cursor starts just behind the text, or on the last cell when the text fills the field or
    // is longer.
    int16_t cursor_index = counted_length < last_cell ? counted_length : last_cell;
    set_cursor_shape(insert_shape_start, shape_end);

    for (;;) {
        clear_tail(edit_buffer, width);
        put_field(column, row, attribute, edit_buffer, width);
        move_cursor(static_cast<uint8_t>(column + cursor_index), row);

        int16_t code = upcase_key(read_key());
        // An extended key comes as two reads, a 0 and then its scan code, so the second read must
        // follow at once.
        if (code == 0) {
            switch (read_key()) {
                case scan_home:
                    cursor_index = 0;
                    break;
                case scan_left:
                    cursor_index = cursor_index > 0 ? cursor_index - 1 : 0;
                    break;
                case scan_right:
                    if (cursor_index < counted_length && cursor_index < last_cell) ++cursor_index;
                    break;
                case scan_end:
                    cursor_index = counted_length;
                    break;
                case scan_insert:
                    insert_mode = !insert_mode;
                    set_cursor_shape(insert_mode ? insert_shape_start : overwrite_shape_start, shape_end);
                    break;
                case scan_delete:
                    // At the end there is nothing under the cursor, and delete_char would remove
                    // the character before it.
                    if (cursor_index != counted_length) {
                        delete_char(edit_buffer, cursor_index);
                        --counted_length;
                    }
                    break;
                default:
                    break;
            }
        } else if (code == key_backspace) {
            if (cursor_index != 0) {
                // The cursor steps back first, so that delete_char removes the character that
                // stood to its left.
                --cursor_index;
                --counted_length;
                delete_char(edit_buffer, cursor_index);
            }
        } else if (code == key_enter) {
            int16_t k = 0;
            // The copy includes the NUL.
            do {
                text[k] = edit_buffer[k];
            } while (edit_buffer[k++] != 0);
            break;
        } else if (code == key_escape || code == key_break) {
            result = false;
            break;
        } else if (is_path_char(code)) {
            char c = static_cast<char>(code);
            // Inserting stops once width - 1 characters are counted. With width 62, a 61-character
            // text no longer grows: a key typed in its middle replaces the character there, even
            // in insert mode.
            if (insert_mode && counted_length < last_cell && cursor_index < last_cell) {
                insert_char(edit_buffer, c, cursor_index);
                ++counted_length;
                ++cursor_index;
            } else {
                edit_buffer[cursor_index] = c;
                // Only a character stored right at the end lengthens the text; one stored earlier
                // replaces a counted character.
                if (cursor_index == counted_length && cursor_index < last_cell) ++counted_length;
                if (cursor_index != last_cell) ++cursor_index;
            }
        }
        // End can set the cursor past the field when the caller's text is longer than it: with
        // width 62 and 70 characters, 70 becomes 61.
        if (cursor_index >= static_cast<int16_t>(width)) cursor_index = last_cell;
    }

    move_cursor(saved_column, saved_row);
    set_cursor_shape(saved_start, saved_end);
    return result;
}
