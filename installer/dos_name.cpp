#include "installer/dos_name.h"

namespace {

uint8_t fold(uint8_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Base names that DOS opens as character devices, in any directory and
// with any extension, NUL-padded to 8 bytes.
alignas(4) constexpr char device_names[][8] = {
    "CON", "NUL", "PRN", "AUX", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3",
};

}  // namespace

bool is_dos_name_character(uint8_t c) {
    // Bit c & 7 of byte c >> 3 is set for each character below 128 that a
    // name may hold: the letters, the digits and ! # $ % & ' ( ) - @ ^ _ `
    // { } ~.  Every character from 128 up may be in a name.
    static constexpr uint8_t name_characters[16] = {0x00, 0x00, 0x00, 0x00, 0xFA, 0x23, 0xFF, 0x03,
                                                    0xFF, 0xFF, 0xFF, 0xC7, 0xFF, 0xFF, 0xFF, 0x6F};
    return c >= 128 || ((name_characters[c >> 3] >> (c & 7)) & 1) != 0;
}

bool is_dos_device_name(const char* base, uint16_t length) {
    // Each device name has 1 to 6 characters, and a NUL is in none.
    if (static_cast<uint16_t>(length - 1) > 5) return false;
    // Every device name begins with A, C, L, N or P (bits 0, 2, 11, 13 and
    // 15 of 0xA805 from A): most names are passed over at once.
    const uint16_t letter = static_cast<uint16_t>(fold(static_cast<uint8_t>(base[0])) - 'A');
    if (letter > 15 || ((0xA805u >> letter) & 1) == 0) return false;
    // The name in upper case, NUL-padded as the devices' names are, and
    // compared four bytes at a time.
    char folded[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (uint16_t i = 0; i < length; ++i) {
        if (base[i] == 0) return false;
        folded[i] = static_cast<char>(fold(static_cast<uint8_t>(base[i])));
    }
    uint32_t name[2];
    __builtin_memcpy(name, folded, 8);
    for (const auto& device : device_names) {
        uint32_t words[2];
        __builtin_memcpy(words, device, 8);
        if (words[0] == name[0] && words[1] == name[1]) return true;
    }
    return false;
}

bool is_plain_dos_name(const char* name, uint16_t max_length) {
    uint16_t base_length = 0;
    uint16_t i = 0;
    while (i < max_length && name[i] != 0 && name[i] != '.') {
        if (!is_dos_name_character(static_cast<uint8_t>(name[i]))) return false;
        ++i;
    }
    if (i == max_length) return false;
    base_length = i;
    if (base_length < 1 || base_length > 8) return false;
    if (name[i] == '.') {
        ++i;
        uint16_t extension_start = i;
        while (i < max_length && name[i] != 0) {
            if (!is_dos_name_character(static_cast<uint8_t>(name[i]))) return false;
            ++i;
        }
        if (i == max_length) return false;
        uint16_t extension_length = i - extension_start;
        if (extension_length < 1 || extension_length > 3) return false;
    }
    return !is_dos_device_name(name, base_length);
}
