// Filling tables and buffers with one value, the way the decoders set up
// each block and each stream.  On x86 a fill is one string instruction
// (REP STOSD) that stores four bytes a step; a 386 in real mode takes
// about as long for one such step as for one instruction of a loop that
// stores two.  Elsewhere it is a plain loop.
#pragma once

#include <stdint.h>

// n entries of value, from p on.
[[gnu::always_inline]] inline void fill_words(uint16_t* p, uint16_t n, uint16_t value) {
#if defined(__i386__) || defined(__x86_64__)
    unsigned long pairs = n >> 1;
    asm volatile("rep stosl" : "+D"(p), "+c"(pairs) : "a"(value * 0x10001u) : "memory");
    if (n & 1) *p = value;
#else
    for (; n != 0; --n) *p++ = value;
#endif
}

// 2 * pairs bytes of value, from p on.
inline void fill_byte_pairs(uint8_t* p, uint16_t pairs, uint8_t value) {
#if defined(__i386__) || defined(__x86_64__)
    fill_words(reinterpret_cast<uint16_t*>(p), pairs, static_cast<uint16_t>(value * 0x101u));
#else
    for (uint16_t k = 0; k < 2 * pairs; ++k) p[k] = value;
#endif
}

// Just past the first nonzero byte from p on, which lies before end; one
// string-scan step a byte.
[[gnu::always_inline]] inline const uint8_t* past_zeros(const uint8_t* p, const uint8_t* end) {
#if defined(__i386__) || defined(__x86_64__)
    unsigned long n = static_cast<unsigned long>(end - p);
    asm("repe scasb" : "+D"(p), "+c"(n) : "a"(0) : "memory", "cc");
#else
    while (*p++ == 0) {
    }
#endif
    return p;
}
