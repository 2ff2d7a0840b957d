// The C++ side of the DOS program's start (startup.S comes first): the
// INT 23h and INT 24h handlers, static constructors, the program's own
// path as argv[0], the program's main, and the exit with main's value as
// ERRORLEVEL.  The program (install_exe/main.cpp) is linked in; nothing
// here knows what it does.

#include "platform/dos/dos_interrupts.h"
#include "platform/dos/far_memory.h"
#include "platform/platform.h"

extern "C" {
uint16_t psp_segment;  // set by startup.S
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
[[noreturn]] void dos_main();
}

// The program's own entry: argc is 1, argv[0] the program's full path as
// DOS hands it over (empty when DOS gives none), argv[1] null.
int main(int argc, char** argv);

namespace {

// With data at offset 0 of DS, the first object would have the address
// of a null pointer; these bytes take that place.  A write through a null
// pointer changes them, which the exit reports.
__attribute__((section(".null_guard"), used)) volatile uint8_t null_guard[16] = {'n', 'u', 'l', 'l', ' ', 'g', 'u', 'a',
                                                                                 'r', 'd', 0,   0,   0,   0,   0,   0};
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
    for (void (**constructor)() = __init_array_start; constructor != __init_array_end; ++constructor) (*constructor)();
    find_own_path();
    char* argv[2] = {own_path, nullptr};
    int result = main(1, argv);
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
