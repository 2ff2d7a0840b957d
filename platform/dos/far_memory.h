// Far memory for the DOS backend and INSTALL.EXE's start: real-mode
// segment:offset places outside the one data segment (the video buffer,
// DOS blocks, the PSP and the environment), reached through FS, which the
// compiler never uses.  Offsets go in as 32-bit registers because the code
// runs with address prefixes (g++ -m16).
#pragma once

#include "platform/platform.h"

inline uint8_t far_read8(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline uint16_t far_read16(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline void far_write16(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %0, %%fs\n\tmovw %2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
                 : "memory");
}

// Copies count bytes between two far places with rep movsb; DS and ES
// are put back before the compiler sees them again.
inline void far_copy(uint16_t to_segment, uint16_t from_segment, uint32_t count) {
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %%ax, %%es\n\t"
        "movw %%dx, %%ds\n\t"
        "xorl %%esi, %%esi\n\t"
        "xorl %%edi, %%edi\n\t"
        "cld\n\t"
        "rep movsb\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+c"(count)
        : "a"(to_segment), "d"(from_segment)
        : "esi", "edi", "memory");
}
