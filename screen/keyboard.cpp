#include "screen/text_screen.h"

namespace {

// The key reader's state for the whole run: whether the scan code of the
// last key still waits to be delivered, and that scan code.
uint8_t scan_code_pending = 0;
int8_t pending_scan_code = 0;

}  // namespace

int16_t read_key() {
    if (scan_code_pending == 1) {
        scan_code_pending = 0;
        return pending_scan_code;
    }
    scan_code_pending = 0;
    uint16_t key = bios_read_key();
    pending_scan_code = static_cast<int8_t>(key >> 8);
    uint8_t character = static_cast<uint8_t>(key & 0xFF);
    if (character != 0) return character;
    scan_code_pending = 1;
    return 0;
}

void drop_pending_scan_code() { scan_code_pending = 0; }

void flush_keys() {
    bios_flush_keys();
    drop_pending_scan_code();
}

int16_t upcase_key(int16_t code) {
    int8_t byte = static_cast<int8_t>(code);
    if (byte >= 'a' && byte <= 'z') byte = static_cast<int8_t>(byte & ~0x20);
    return byte;
}
