// The progress screen in the crunched format, put together from the rows
// it is made of, so that each row can be read against the screen it draws.
// Included once, by the file that lays out the installer's fixed data.
#pragma once

#include "screen/crunched_screen.h"

namespace progress_screen_image {

struct Writer {
    uint8_t bytes[progress_screen_size] = {};
    uint16_t size = 0;

    constexpr void byte(uint8_t b) { bytes[size++] = b; }
    constexpr void text(const char* t) {
        for (uint16_t i = 0; t[i] != 0; ++i) byte(static_cast<uint8_t>(t[i]));
    }
    constexpr void fg(uint8_t colour) { byte(colour); }
    constexpr void bg(uint8_t colour) { byte(static_cast<uint8_t>(16 + colour)); }
    constexpr void run(uint16_t count, uint8_t character) {
        byte(26);
        byte(static_cast<uint8_t>(count - 1));
        byte(character);
    }
    constexpr void blanks(uint16_t count) {
        byte(25);
        byte(static_cast<uint8_t>(count - 1));
    }
    constexpr void next() { byte(24); }
};

constexpr uint8_t shade = 177, light = 176, horizontal = 196, vertical = 179;

// The shadow behind the panel's right edge, then the background again.
constexpr void panel_right_end(Writer& w) {
    w.byte(32);
    w.fg(8);
    w.bg(0);
    w.byte(shade);
    w.byte(shade);
    w.fg(7);
    w.bg(1);
    w.run(7, shade);
    w.next();
}

constexpr void panel_left_end(Writer& w) {
    w.run(7, shade);
    w.byte(32);
    w.fg(15);
    w.byte(vertical);
}

constexpr void empty_panel_row(Writer& w) {
    panel_left_end(w);
    w.blanks(60);
    w.byte(vertical);
    panel_right_end(w);
}

// The banner on row 25, 58 characters beginning with a blank.
constexpr const char banner[] = " Setup copies each file and checks it as it is written out";

constexpr Writer build() {
    Writer w;
    // Row 1: the title goes over the middle of this row later.
    w.fg(7);
    w.bg(1);
    w.run(80, shade);
    w.next();
    // Row 2
    w.run(28, shade);
    w.byte(32);
    w.fg(14);
    w.text("Installation Program");
    w.byte(32);
    w.fg(7);
    w.run(30, shade);
    w.next();
    // Rows 3 to 6
    for (int row = 3; row <= 6; ++row) {
        w.run(80, shade);
        w.next();
    }
    // Row 7: the panel's top border with its heading.
    w.run(7, shade);
    w.byte(32);
    w.fg(15);
    w.byte(218);
    w.byte(horizontal);
    w.byte(32);
    w.fg(14);
    w.text("Please wait - extracting files!");
    w.byte(32);
    w.fg(15);
    w.run(26, horizontal);
    w.byte(191);
    w.byte(32);
    w.fg(7);
    w.run(9, shade);
    w.next();
    // Row 8
    empty_panel_row(w);
    // Row 9: "Current file" and the field for the entry's name.
    panel_left_end(w);
    w.byte(32);
    w.byte(32);
    w.fg(7);
    w.text("Current file");
    w.blanks(4);
    w.text(":");
    w.blanks(41);
    w.fg(15);
    w.byte(vertical);
    panel_right_end(w);
    // Row 10: the percentage and the empty bar.
    panel_left_end(w);
    w.byte(32);
    w.byte(32);
    w.fg(7);
    w.text("Percent complete:");
    w.blanks(5);
    w.fg(15);
    w.text("[");
    w.byte(32);
    w.fg(7);
    w.run(30, light);
    w.byte(32);
    w.fg(15);
    w.text("]");
    w.byte(32);
    w.byte(32);
    w.byte(vertical);
    panel_right_end(w);
    // Row 11
    empty_panel_row(w);
    // Row 12: the entry's number and the activity word.
    panel_left_end(w);
    w.byte(32);
    w.byte(32);
    w.fg(7);
    w.text("Number");
    w.blanks(10);
    w.text(":");
    w.blanks(7);
    w.text("Current:");
    w.blanks(26);
    w.fg(15);
    w.byte(vertical);
    panel_right_end(w);
    // Row 13: the number of entries.
    panel_left_end(w);
    w.byte(32);
    w.byte(32);
    w.fg(7);
    w.text("Of (total files):");
    w.blanks(41);
    w.fg(15);
    w.byte(vertical);
    panel_right_end(w);
    // Row 14
    empty_panel_row(w);
    // Row 15: the bottom border.
    w.run(7, shade);
    w.byte(32);
    w.fg(15);
    w.byte(192);
    w.run(60, horizontal);
    w.byte(217);
    panel_right_end(w);
    // Row 16: the shadow under the panel.
    w.run(9, shade);
    w.fg(8);
    w.bg(0);
    w.run(64, shade);
    w.fg(7);
    w.bg(1);
    w.run(7, shade);
    w.next();
    // Rows 17 to 24
    for (int row = 17; row <= 24; ++row) {
        w.run(80, shade);
        w.next();
    }
    // Row 25: the banner, then a new row below the screen and a colour
    // code, which write nothing.
    w.text(banner);
    w.blanks(80 - (sizeof(banner) - 1));
    w.next();
    w.fg(0);
    return w;
}

constexpr Writer image = build();
static_assert(sizeof(banner) - 1 == 58);
static_assert(image.size == progress_screen_size);

}  // namespace progress_screen_image
