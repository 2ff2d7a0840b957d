/*
 * Turns one character from a terminal into a 16-bit key word, scan code in the high byte and
 * character in the low. Plain and Alt keys share one scan code table, indexed by the character
 * minus 32. Both functions keep no state and return 0 when no key word fits.
 */
#include "platform/host/common/bios_keys.h"

#include "charset/cp437.h"

namespace host::detail {

namespace {

// The scan codes of a US keyboard for the printable ASCII characters
// (32 to 126), shifted or not.
constexpr uint8_t us_scan_codes[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0-9 :;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // P-Z [\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // p-z {|}~
};

}  // namespace

uint16_t bios_word_of_character(char32_t c) {
    switch (c) {
        case 27:
            return 0x011B;
        case '\r':
            return 0x1C0D;
        case '\n':
            return 0x1C0A;  // Ctrl-Enter
        case 8:
        case 127:
            return 0x0E08;  // terminals send DEL for Backspace
        case '\t':
            return 0x0F09;
        case 0:
            // Gives 0x0300, not 0, so this key stays distinct from the no-key answer.
            return extended_key(0x03);  // Ctrl-@ (Ctrl-2)
        case 28:
            return 0x2B1C;
        case 29:
            return 0x1B1D;
        case 30:
            return 0x071E;
        case 31:
            return 0x0C1F;
        default:
            break;
    }
    // The switch has already taken 8, 9, 10 and 13, so Ctrl-H, Ctrl-I, Ctrl-J and Ctrl-M come out
    // as the named keys. Ctrl-A (1) reads index 65 and gives 0x1E01.
    if (c >= 1 && c <= 26)  // Ctrl-A to Ctrl-Z carry their letter's scan code
        return static_cast<uint16_t>(us_scan_codes['a' - 32 + (c - 1)] << 8 | c);
    if (c >= 32 && c <= 126) return static_cast<uint16_t>(us_scan_codes[c - 32] << 8 | c);
    const int code = charset::unicode_to_cp437(c);
    return code >= 128 ? static_cast<uint16_t>(code) : 0;
}

uint16_t bios_word_of_alt(char32_t c) {
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if (c >= 'a' && c <= 'z') return extended_key(us_scan_codes[c - 32]);
    // Digits bypass the table: '1' gives 0x7800 and '9' 0x8000, with '0' following at 0x8100.
    if (c >= '1' && c <= '9') return extended_key(static_cast<uint8_t>(0x78 + (c - '1')));
    if (c == '0') return extended_key(0x81);
    if (c == '-') return extended_key(0x82);
    if (c == '=') return extended_key(0x83);
    return 0;
}

}  // namespace host::detail
