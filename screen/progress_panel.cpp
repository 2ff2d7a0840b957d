#include "screen/progress_panel.h"

#include "screen/crunched_screen.h"
#include "screen/text_screen.h"

namespace {

constexpr uint8_t title_attribute = 0x1E;  // yellow on blue
constexpr uint8_t value_attribute = 31;    // bright white on blue
constexpr uint8_t bar_attribute = 23;      // light grey on blue
constexpr uint16_t bar_cells = 30;
constexpr uint32_t largest_exact_size = 21474836;

// bar_cells full cells and then bar_cells empty ones, made on first use:
// the bar with n cells full is the bar_cells of them from bar_cells - n,
// written in one call.
char bar_source[2 * bar_cells];

void put_bar(int16_t done_cells) {
    if (bar_source[0] == 0)
        for (uint16_t i = 0; i < 2 * bar_cells; ++i) bar_source[i] = static_cast<char>(i < bar_cells ? 219 : 176);
    if (done_cells < 0) done_cells = 0;
    if (done_cells > static_cast<int16_t>(bar_cells)) done_cells = bar_cells;
    put_cells(cell_address(36, 10), bar_source + bar_cells - done_cells, bar_cells, bar_attribute);
}

// value in decimal without leading zeros, its last digit just before end,
// where its NUL goes; gives its first digit (at most 5 before end).
char* decimal_before(char* end, uint16_t value) {
    *end = 0;
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

}  // namespace

int16_t scaled_percent(int32_t done, int32_t total, int16_t scale) {
    if (done == total || total == 0) return scale;
    // Products wrap rather than overflow beyond the exact range; callers
    // keep within it (see update_progress).
    int32_t q = static_cast<int32_t>(static_cast<uint32_t>(done) * 100u) / total;
    int32_t r = static_cast<int32_t>(static_cast<uint32_t>(q) * 100u * static_cast<uint32_t>(scale));
    return static_cast<int16_t>((r / 100) / 100);
}

void pad_text(char* text, uint16_t minimum) {
    uint16_t length = 0;
    while (text[length] != 0) ++length;
    while (length < minimum) text[length++] = ' ';
    text[length] = 0;
}

void draw_progress_screen(const uint8_t* image, const char* title) {
    draw_crunched(image, cell_address(1, 1), progress_screen_size);
    int16_t length = 0;
    while (title[length] != 0) ++length;
    put_text(static_cast<int16_t>((80 - length) / 2), 1, title, title_attribute);
}

void show_entry_progress(int16_t number, const char* name, uint16_t entry_count) {
    put_field(30, 9, value_attribute, name, 12);
    put_bar(0);
    char digits[6];
    put_text(30, 12, decimal_before(digits + 5, static_cast<uint16_t>(number)), value_attribute);
    put_text(30, 13, decimal_before(digits + 5, entry_count), value_attribute);
}

void update_progress(uint32_t done, uint32_t total) {
    // Beyond 21,474,836 bytes the products of scaled_percent no longer fit
    // in 32 bits; halving both counters keeps the proportion and the range.
    while (total > largest_exact_size || done > largest_exact_size) {
        done >>= 1;
        total >>= 1;
    }
    put_bar(scaled_percent(static_cast<int32_t>(done), static_cast<int32_t>(total), bar_cells));
    int16_t percent = scaled_percent(static_cast<int32_t>(done), static_cast<int32_t>(total), 99);
    if (percent < 0) percent = 0;
    if (percent > 99) percent = 99;
    char digits[4];
    char* const text = decimal_before(digits + 2, static_cast<uint16_t>(percent));
    pad_text(text, 2);  // one digit: a blank behind it, in digits[2]
    put_text(30, 10, text, value_attribute);
}

void show_activity(uint8_t kind) {
    // Both words fill the field's 15 cells.
    put_cells(cell_address(45, 12), kind == 1 ? "Extracting     " : "Reading/Writing", 15, value_attribute);
}
