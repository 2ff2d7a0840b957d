// The near heap behind obtain_block (platform.h) in the DOS program.

#include <stdint.h>

#include "platform/platform.h"

extern "C" {
extern uint8_t __heap_start[];
extern uint8_t __heap_end[];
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
