// The remainder of the POSIX backend: the console, memory, free space and
// the screen, each the plain host counterpart of its DOS service; the
// screen and keys reach the user's terminal through terminal.cpp.

#include <cstdio>
#include <cstdlib>

#include "platform/host/common/host_common.h"
#include "platform/host/host_platform.h"
#include "platform/host/terminal.h"

// INT 21h 02h writes through at once; so does this, except while the
// terminal shows the installer's screen, which keeps it for the normal one.
void print_char(char c) {
    if (host::terminal::hold_console_char(c)) return;
    std::fputc(static_cast<unsigned char>(c), stdout);
    std::fflush(stdout);
}

// DOS hands out memory in paragraphs, at least one; a request for 0 bytes
// still gets a block.
void* obtain_block(uint16_t size) { return std::malloc(size == 0 ? 1 : size); }

void release_block(void* block) { std::free(block); }

bool get_disk_free_space(uint8_t drive, DiskFreeSpace* answer) {
    return host::detail::host_disk_free_space(drive, answer);
}

void put_cell(uint16_t byte_offset, uint8_t character, uint8_t attribute) {
    host::detail::store_cell(byte_offset, character, attribute);
    host::terminal::cells_changed();
}

void put_cells(uint16_t byte_offset, const char* text, uint16_t count, uint8_t attribute) {
    // No offset wraps round to the screen's start: the run ends at its end.
    for (uint32_t i = 0; i < count && byte_offset + 2 * i < screen_bytes; ++i)
        host::detail::store_cell(static_cast<uint16_t>(byte_offset + 2 * i), static_cast<uint8_t>(text[i]), attribute);
    host::terminal::cells_changed();
}

namespace host::detail {
void cells_changed() { host::terminal::cells_changed(); }
}  // namespace host::detail

// Without a terminal (list, test, extract) a key read answers Esc, which
// ends any dialogue at once.
namespace {
void (*key_wait_hook)(void* context) = nullptr;
void* key_wait_context = nullptr;
}  // namespace

void host::set_key_wait_hook(void (*hook)(void* context), void* context) {
    key_wait_hook = hook;
    key_wait_context = context;
}

uint16_t bios_read_key() {
    if (key_wait_hook != nullptr) key_wait_hook(key_wait_context);
    return host::terminal::read_key();
}

void bios_flush_keys() { host::terminal::flush_keys(); }
