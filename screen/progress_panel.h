// The progress panel: the current entry's name, number and the number of
// entries, a 30-cell bar and a two-digit percentage, and an activity word,
// written into the fields that the progress screen leaves for them.
//
//   entry name        (30, 9)   attribute 31, blank-padded to 12
//   percentage        (30, 10)  attribute 31, 0..99, blank-padded to 2
//   bar               (36, 10)  attribute 23, 30 cells of 219 / 176
//   entry number      (30, 12)  attribute 31
//   activity          (45, 12)  attribute 31, 15 cells
//   number of entries (30, 13)  attribute 31
#pragma once

#include <stdint.h>

// done scaled to 0..scale, in signed 32-bit arithmetic: exact for sizes
// up to 21,474,836 bytes, where done x 100 x 100 x scale still fits.
int16_t scaled_percent(int32_t done, int32_t total, int16_t scale);
// Appends blanks until text is minimum characters long; never shortens.
void pad_text(char* text, uint16_t minimum);

// The progress screen (the crunched image, progress_screen_size bytes) over
// the whole screen, with title centred on row 1 in yellow on blue.
void draw_progress_screen(const uint8_t* image, const char* title);

// A new entry: its name and number, of entry_count, and an empty bar.
void show_entry_progress(int16_t number, const char* name, uint16_t entry_count);
// The bar and the percentage for done bytes of total; any sizes.
void update_progress(uint32_t done, uint32_t total);
// 1: "Extracting     ", anything else: "Reading/Writing".
void show_activity(uint8_t kind);
