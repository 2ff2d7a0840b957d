// Golden screens: the 80 x 25 text screen stored as a readable text file,
// compared whole with what a test (or a DOS build's screen dump) shows.
//
// A fixture looks like this (rows shortened here):
//
//   dosfx screen 80x25
//   # free text: what the screen is and where it was taken
//   cursor 20 13 shape 4 7
//   characters
//       |1       10        20 ...        80|
//     1 |▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒ ... ▒▒▒▒▒▒▒▒▒|
//     ... 25 rows ...
//   attributes
//     b = 17  light grey on blue
//     y = 1E  yellow on blue
//       |1       10        20 ...        80|
//     1 |bbbbbbbbbbbbbbbbbbbbbbb ... bbbbbbb|
//     ... 25 rows ...
//
// Characters are code page 437 shown as UTF-8, one code point per cell:
// the box-drawing and block characters as themselves, codes 1 to 31 and
// 127 as their usual glyphs (☺ ☻ ♥ ... ○ for Tab, ⌂), code 0 as ␀ and 255
// as a no-break space, so that every byte has its own code point.
// Attributes are one symbol per cell, declared by the legend that follows
// "attributes"; the renderer gives the installer's attributes fixed
// letters (. 07, s 08, b 17, y 1E, w 1F, c 38, Y 3E, W 3F, r 47, R 4F) and
// others the next free symbol.  The cursor line is optional: column and
// row 1-based, then the start and end scan lines; a fixture without one
// does not compare the cursor.  Lines beginning with # are comments.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace support {

using ScreenBytes = std::array<uint8_t, 4000>;

struct ScreenCursor {
    int column = 1;  // 1-based
    int row = 1;
    int shape_start = 6;
    int shape_end = 7;
    bool operator==(const ScreenCursor&) const = default;
};

struct Screen {
    ScreenBytes cells{};
    std::optional<ScreenCursor> cursor;
    bool operator==(const Screen&) const = default;
};

// The simulated backend's cells, and its cursor if asked for.
Screen current_screen(bool with_cursor = false);

std::string cp437_to_utf8(uint8_t character);
std::string describe_attribute(uint8_t attribute);  // "light grey on blue"

std::string render_screen(const Screen& screen, const std::string& description);
// The screen a fixture holds; nullopt with the reason in error.
std::optional<Screen> parse_screen(const std::string& text, std::string* error);

// Empty when the screens agree (the cursor only where expected has one);
// otherwise the differing rows, marked, and the first differing cells.
std::string screen_difference(const Screen& expected, const Screen& actual);

// tests/golden/<name>.txt
std::string golden_path(const std::string& name);

struct GoldenCheck {
    bool matches = false;
    std::string report;  // on a mismatch: a readable diff
};

// Compares screen with the fixture name.  With DOSFX_UPDATE_GOLDEN=1 in the
// environment a missing or different fixture is (re)written instead and
// the check passes, saying so in its report.
GoldenCheck check_golden(const std::string& name, const Screen& screen, const std::string& description);
// The same for a text that is compared byte for byte, such as a table that
// the tool prints.
GoldenCheck check_golden_text(const std::string& name, const std::string& text);

}  // namespace support

#define EXPECT_GOLDEN_SCREEN(name, screen, description)                                                        \
    do {                                                                                                       \
        const ::support::GoldenCheck golden_check_ = ::support::check_golden((name), (screen), (description)); \
        EXPECT_TRUE(golden_check_.matches) << golden_check_.report;                                            \
    } while (0)

#define EXPECT_GOLDEN_TEXT(name, text)                                                             \
    do {                                                                                           \
        const ::support::GoldenCheck golden_check_ = ::support::check_golden_text((name), (text)); \
        EXPECT_TRUE(golden_check_.matches) << golden_check_.report;                                \
    } while (0)
