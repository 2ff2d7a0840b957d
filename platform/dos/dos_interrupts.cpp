// The vectors of INT 23h and INT 24h for the run (handlers in startup.S)
// and the note that the INT 23h handler leaves.

#include "platform/dos/dos_interrupts.h"

extern "C" {
// Code-segment addresses, see startup.S.
void ctrl_c_handler();
void critical_error_handler();
}

namespace {

struct Vector {
    uint16_t offset, segment;
};

Vector saved_ctrl_c;
Vector saved_critical_error;
uint8_t saved_break = 0;

// INT 21h AH=35h: ES:BX.
Vector get_vector(uint8_t number) {
    uint16_t offset, segment;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "=b"(offset), "=r"(segment)
                 : "a"(static_cast<uint16_t>(0x3500 | number))
                 : "memory", "cc");
    return Vector{offset, segment};
}

// INT 21h AH=25h: DS:DX.
void set_vector(uint8_t number, Vector vector) {
    asm volatile("pushw %%ds\n\tmovw %2, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | number)), "d"(vector.offset), "r"(vector.segment)
                 : "memory", "cc");
}

// INT 21h AX=3300h reads BREAK into DL, AX=3301h sets it from DL.
uint8_t get_break() {
    uint16_t dx = 0;
    asm volatile("int $0x21" : "+d"(dx) : "a"(static_cast<uint16_t>(0x3300)) : "memory", "cc");
    return static_cast<uint8_t>(dx);
}

void set_break(uint8_t on) {
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x3301)), "d"(static_cast<uint16_t>(on)) : "memory", "cc");
}

uint16_t code_segment() {
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

uint16_t code_offset(void (*function)()) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(function)); }

}  // namespace

void install_dos_handlers() {
    saved_ctrl_c = get_vector(0x23);
    saved_critical_error = get_vector(0x24);
    saved_break = get_break();
    take_ctrl_c();
    set_vector(0x23, Vector{code_offset(ctrl_c_handler), code_segment()});
    set_vector(0x24, Vector{code_offset(critical_error_handler), code_segment()});
    set_break(0);
}

void restore_dos_handlers() {
    set_break(saved_break);
    set_vector(0x23, saved_ctrl_c);
    set_vector(0x24, saved_critical_error);
}

bool take_ctrl_c() {
    uint8_t seen;
    asm volatile("movb %%cs:ctrl_c_seen, %0\n\tmovb $0, %%cs:ctrl_c_seen" : "=q"(seen) : : "memory");
    return seen != 0;
}

#ifdef DOSFX_SCREEN_DUMP
#include "platform/platform.h"

void probe_dos_handlers() {
    uint16_t words[6];
    words[0] = code_segment();
    Vector ctrl_c = get_vector(0x23);
    Vector critical_error = get_vector(0x24);
    words[1] = ctrl_c.offset;
    words[2] = ctrl_c.segment;
    words[3] = critical_error.offset;
    words[4] = critical_error.segment;
    // AH: a read on drive A (AL = 0) that may be ignored, retried or
    // failed (bits 3-5); DI: error 2, drive not ready.
    uint16_t ax = 0x3800;
    asm volatile("pushl %%ebp\n\tint $0x24\n\tpopl %%ebp" : "+a"(ax) : "D"(static_cast<uint16_t>(2)) : "memory", "cc");
    words[5] = ax;
    FileHandle handle = create_file("C:\\HANDLERS.DMP");
    if (handle != no_handle) {
        write_bytes(handle, words, sizeof(words));
        close_file(handle);
    }
    asm volatile("pushl %%ebp\n\tint $0x23\n\tpopl %%ebp" : : : "memory", "cc");
}
#endif
