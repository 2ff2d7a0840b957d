/*
 * Builds the installer's fixed data at compile time, so that the defaults are in place before any
 * code runs. Small helpers fill the texts and the introduction's cells, make_default_config
 * gathers them into a record, and make_image_data sets that record between the progress screen and
 * the reader mark.
 */
#include "installer/installer_config.h"

#include "installer/progress_screen_image.h"

namespace {

constexpr ConfigText make_text(const char* s) {
    ConfigText t{};
    // Stops after 74 characters; the zeroed array keeps its last byte as the NUL, however long s
    // is.
    for (uint16_t i = 0; s[i] != 0 && i < text_limit; ++i) t.text[i] = s[i];
    return t;
}

// The default texts also carry eight blanks at positions 65 to 72 behind
// their NUL, as the original build's fields do; nothing reads them.
constexpr ConfigText make_default_text(const char* s) {
    ConfigText t = make_text(s);
    uint16_t length = 0;
    while (t.text[length] != 0) ++length;
    // A text of 64 characters has its NUL at 64, just before the blanks; behind a longer one they
    // would overwrite characters or the NUL.
    if (length < 65)
        for (uint16_t i = 65; i <= 72; ++i) t.text[i] = ' ';
    return t;
}

// The default introduction: light grey and white text on black, with
// white-on-blue bars on rows 1, 7 and 25; the last one asks for a key.
struct IntroLine {
    uint8_t row;
    uint8_t attribute;
    const char* text;
};

constexpr uint8_t bar = 0x1F;     // bright white on blue
constexpr uint8_t plain = 0x07;   // light grey on black
constexpr uint8_t bright = 0x0F;  // white on black

constexpr IntroLine intro_lines[] = {
    {1, bar, "Parvane Lite version 1.0"},
    {3, bright, "Welcome to the Parvane Lite installation."},
    {5, plain, "This program copies Parvane Lite onto your hard disk."},
    {7, bar, "Before you begin"},
    {9, plain, "You will be asked for the drive and directory to install into."},
    {10, plain, "Missing directories are created for you, and the files are"},
    {11, plain, "checked as they are written."},
    {13, plain, "Press Esc now if you do not wish to install."},
    {25, bar, "Press any key to continue, or Esc to leave"},
};

constexpr uint16_t text_length(const char* s) {
    uint16_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

constexpr void fill_intro(uint8_t (&screen)[screen_bytes]) {
    for (uint16_t i = 0; i < screen_bytes; i += 2) {
        screen[i] = ' ';
        screen[i + 1] = plain;
    }
    for (const IntroLine& line : intro_lines) {
        // A row is 80 cells of two bytes, so row 25 starts at 24 * 160 = 3840.
        uint16_t row_start = (line.row - 1) * 160;
        if (line.attribute == bar)
            for (uint16_t c = 0; c < 80; ++c) screen[row_start + c * 2 + 1] = bar;
        uint16_t length = text_length(line.text);
        // A text of 24 characters starts at column 28. One of more than 80 would run out of its
        // row, so intro_lines must stay within that.
        uint16_t column = (80 - length) / 2;
        for (uint16_t c = 0; c < length; ++c) {
            screen[row_start + (column + c) * 2] = static_cast<uint8_t>(line.text[c]);
            screen[row_start + (column + c) * 2 + 1] = line.attribute;
        }
    }
}

constexpr InstallerConfig make_default_config() {
    InstallerConfig c{};
    c.text_references[0] = offsetof(InstallerConfig, exit_message);
    c.text_references[1] = offsetof(InstallerConfig, done_message);
    c.text_references[2] = offsetof(InstallerConfig, destination);
    c.text_references[3] = offsetof(InstallerConfig, title);
    c.text_references[4] = offsetof(InstallerConfig, contact_text);
    c.required_bytes = 105000;
    c.stop_on_damage = 1;
    c.overwrite_without_asking = 1;
    fill_intro(c.intro_screen);
    // With the last byte at 0, run_installer takes required_bytes for an automatic count whenever
    // it equals the need that survey_archive finds.
    const uint8_t unused[6] = {0x07, 0x20, 0x07, 0x20, 0x07, 0x00};
    for (int i = 0; i < 6; ++i) c.unused[i] = unused[i];
    c.entry_count = 0;
    c.exit_message = make_default_text("Thanks for trying Parvane Lite!");
    c.done_message = make_default_text("Installation complete!  Press any key to exit.");
    c.destination = make_default_text("C:\\PV-LITE");
    c.title = make_default_text(" Parvane Lite version 1.0 ");
    c.contact_text = make_default_text("Dunmere Development");
    return c;
}

constexpr InstallerImageData make_image_data() {
    InstallerImageData data{};
    for (uint16_t i = 0; i < progress_screen_size; ++i) data.progress_screen[i] = progress_screen_image::image.bytes[i];
    data.config = make_default_config();
    // Nine bytes with the NUL; the loop copies eight, so the mark in the image has no terminator.
    const char mark[] = "dosfx-t1";
    for (uint16_t i = 0; i < tree_reader_mark_size; ++i) data.tree_reader_mark[i] = mark[i];
    return data;
}

}  // namespace

void end_texts_within_fields() {
    char* field = reinterpret_cast<char*>(&installer_config) + offsetof(InstallerConfig, exit_message);
    // A text that fills all 75 bytes loses its last character; one that ends earlier reads the
    // same as before.
    for (uint8_t i = 0; i < 5; ++i, field += config_text_size) field[config_text_size - 1] = 0;
}

InstallerImageData installer_image_data = make_image_data();
