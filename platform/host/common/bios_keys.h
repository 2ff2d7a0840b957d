// The BIOS key words (INT 16h AH=00h: scan code high, character low) of
// what a host's terminal or console reports, for the terminal backends of
// `dosfx run` (platform/host/terminal.cpp, platform/windows/terminal_windows.cpp).
#pragma once

#include <cstdint>

namespace host::detail {

// The word of a typed character: Esc, Enter, Backspace (BS or DEL), Tab,
// Ctrl with a letter or one of @ \ ] ^ _, printable ASCII with its US
// keyboard scan code, and any other character of code page 437 as its
// code without a scan code (as Alt with the keypad gives it).  0 for a
// character the BIOS cannot deliver.
uint16_t bios_word_of_character(char32_t c);

// The word of Alt with a letter or a digit, - or =: the BIOS's extended
// Alt keys.  0 for any other character.
uint16_t bios_word_of_alt(char32_t c);

inline uint16_t extended_key(uint8_t scan_code) { return static_cast<uint16_t>(scan_code << 8); }

}  // namespace host::detail
