#include "installer/dos_name.h"

namespace {

uint8_t fold(uint8_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Base names that DOS opens as character devices, in any directory and
// with any extension.
constexpr const char* device_names[] = {
    "CON", "NUL", "PRN", "AUX", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3",
};

}  // namespace

bool is_dos_name_character(uint8_t c) {
    if (c >= 128) return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '-':
        case '@':
        case '^':
        case '_':
        case '`':
        case '{':
        case '}':
        case '~':
            return true;
        default:
            return false;
    }
}

bool is_dos_device_name(const char* base, uint16_t length) {
    for (const char* device : device_names) {
        uint16_t i = 0;
        while (i < length && device[i] != 0 && fold(base[i]) == device[i]) ++i;
        if (i == length && device[i] == 0) return true;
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
