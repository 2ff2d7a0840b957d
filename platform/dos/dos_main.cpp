// The C++ side of INSTALL.EXE's start (startup.S comes first): static
// constructors, the program's own path, the run and the exit with the
// RunResult as ERRORLEVEL; and the near heap behind obtain_block.

#include "installer/run_installer.h"
#include "platform/dos/dos_interrupts.h"
#include "platform/dos/far_memory.h"
#include "platform/platform.h"

extern "C" {
uint16_t psp_segment;  // set by startup.S
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
extern uint8_t __heap_start[];
extern uint8_t __heap_end[];
[[noreturn]] void dos_main();
}

namespace {

// With data at offset 0 of DS, the first object would have the address
// of a null pointer; these bytes take that place.  A write through a null
// pointer changes them, which the exit reports.
__attribute__((section(".null_guard"), used)) volatile uint8_t null_guard[16] = {
    'n', 'u', 'l', 'l', ' ', 'g', 'u', 'a', 'r', 'd', 0, 0, 0, 0, 0, 0};
const char null_guard_text[] = "null guard";

// The longest DOS path and its NUL.
char own_path[128];

// DOS 3.0 and later put the program's full path behind the environment:
// the strings, an empty one that ends them, a word (the count of strings
// that follow, 1), then the path.  The environment's segment is the word
// at offset 2Ch of the PSP.
void find_own_path() {
    uint16_t environment = static_cast<uint16_t>(far_read8(psp_segment, 0x2C) | (far_read8(psp_segment, 0x2D) << 8));
    own_path[0] = 0;
    if (environment == 0) return;
    uint16_t at = 0;
    // An empty environment is a single NUL; otherwise strings end at a
    // doubled one.
    if (far_read8(environment, 0) != 0) {
        while (!(far_read8(environment, at) == 0 && far_read8(environment, at + 1) == 0)) {
            if (++at > 0x7FF0) return;  // the environment is at most 32 KB
        }
        ++at;
    }
    ++at;  // past the final NUL
    uint16_t count = static_cast<uint16_t>(far_read8(environment, at) | (far_read8(environment, at + 1) << 8));
    if (count == 0) return;
    at += 2;
    uint16_t n = 0;
    for (; n < sizeof(own_path) - 1; ++n) {
        char c = static_cast<char>(far_read8(environment, static_cast<uint16_t>(at + n)));
        if (c == 0) break;
        own_path[n] = c;
    }
    own_path[n] = 0;
}

[[noreturn]] void exit_program(uint8_t status) {
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | status)) : "memory");
    __builtin_unreachable();
}

}  // namespace

void dos_main() {
    install_dos_handlers();
    for (void (**constructor)() = __init_array_start; constructor != __init_array_end; ++constructor)
        (*constructor)();
    find_own_path();
    RunResult result = run_installer(own_path);
    for (uint16_t i = 0; i < sizeof(null_guard_text); ++i) {
        if (null_guard[i] != static_cast<uint8_t>(null_guard_text[i])) {
            const char* message = "Error: a null pointer was written through.\r\n";
            while (*message != 0) print_char(*message++);
            break;
        }
    }
    restore_dos_handlers();
    exit_program(static_cast<uint8_t>(result));
}

// --- the near heap ----------------------------------------------------------
//
// Blocks lie one behind the other from the end of .bss up to the stack,
// each behind a 4-byte header; the top moves down again when the last
// blocks are released, and released blocks in between are merged and
// reused first-fit.  The run's pattern is simple: the 40,000-byte search
// buffer is obtained and released, then the decoder's nine buffers are
// obtained into the same space and kept.

namespace {

struct BlockHeader {
    uint16_t size;  // payload bytes, even
    uint16_t in_use;
};
constexpr uint16_t header_size = sizeof(BlockHeader);

uint8_t* heap_top = nullptr;

BlockHeader* next_block(BlockHeader* block) {
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(block) + header_size + block->size);
}

// Merges each run of free blocks into its first one and lowers the top
// past free blocks at the end.
void tidy_heap() {
    BlockHeader* last_used_end = reinterpret_cast<BlockHeader*>(__heap_start);
    for (BlockHeader* block = reinterpret_cast<BlockHeader*>(__heap_start);
         reinterpret_cast<uint8_t*>(block) < heap_top; block = next_block(block)) {
        if (block->in_use) {
            last_used_end = next_block(block);
            continue;
        }
        while (true) {
            BlockHeader* next = next_block(block);
            if (reinterpret_cast<uint8_t*>(next) >= heap_top || next->in_use) break;
            block->size = static_cast<uint16_t>(block->size + header_size + next->size);
        }
    }
    heap_top = reinterpret_cast<uint8_t*>(last_used_end);
}

}  // namespace

void* obtain_block(uint16_t size) {
    if (heap_top == nullptr) heap_top = __heap_start;
    uint32_t need = (static_cast<uint32_t>(size) + 1) & ~1u;
    for (BlockHeader* block = reinterpret_cast<BlockHeader*>(__heap_start);
         reinterpret_cast<uint8_t*>(block) < heap_top; block = next_block(block)) {
        if (block->in_use || block->size < need) continue;
        if (block->size >= need + header_size + 2) {
            uint16_t rest = static_cast<uint16_t>(block->size - need - header_size);
            block->size = static_cast<uint16_t>(need);
            BlockHeader* split = next_block(block);
            split->size = rest;
            split->in_use = 0;
        }
        block->in_use = 1;
        return block + 1;
    }
    uint32_t room = static_cast<uint32_t>(__heap_end - heap_top);
    if (header_size + need > room) return nullptr;
    BlockHeader* block = reinterpret_cast<BlockHeader*>(heap_top);
    block->size = static_cast<uint16_t>(need);
    block->in_use = 1;
    heap_top += header_size + need;
    return block + 1;
}

void release_block(void* block) {
    if (block == nullptr) return;
    reinterpret_cast<BlockHeader*>(block)[-1].in_use = 0;
    tidy_heap();
}
