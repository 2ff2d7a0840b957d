// The browser's backend: the host backend's drives and files, on the
// memory file system that emscripten gives the page, with no terminal.
// The page runs no installer here (it has DOSBox for that): the core is
// only asked to read, check and extract archives, so a key read answers
// Esc, which ends any dialogue at once, and the console goes to stdout.

#include <cstdio>
#include <cstdlib>

#include "platform/host/common/host_common.h"
#include "platform/host/host_platform.h"

void print_char(char c) { std::fputc(static_cast<unsigned char>(c), stdout); }

// DOS hands out memory in paragraphs, at least one; a request for 0 bytes
// still gets a block.
void* obtain_block(uint16_t size) { return std::malloc(size == 0 ? 1 : size); }

void release_block(void* block) { std::free(block); }

bool get_disk_free_space(uint8_t drive, DiskFreeSpace* answer) {
    return host::detail::host_disk_free_space(drive, answer);
}

void put_cell(uint16_t byte_offset, uint8_t character, uint8_t attribute) {
    host::detail::store_cell(byte_offset, character, attribute);
}

namespace host::detail {
void cells_changed() {}
}  // namespace host::detail

uint16_t bios_read_key() { return 0x011b; }  // Esc

void bios_flush_keys() {}
