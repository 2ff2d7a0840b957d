#include "hostlib/building/program_image.h"

#include "hostlib/building/host_stub.h"

#if defined(DOSFX_INSTALL_EXE_ARRAY)
// WebAssembly takes no .incbin: there the build writes INSTALL.EXE's bytes
// out as an array, dosfx_install_exe_begin to dosfx_install_exe_end.
#include DOSFX_INSTALL_EXE_ARRAY
#elif defined(DOSFX_INSTALL_EXE)
// INSTALL.EXE's bytes, taken into dosfx's read-only data as they were built.
// PE's assembler knows no section stack: there the bytes go to .rdata and
// the assembler goes back to .text, where the compiler names each
// function's section anew anyway.
#ifdef _WIN32
#define DOSFX_DATA_SECTION ".section .rdata,\"dr\"\n"
#define DOSFX_DATA_SECTION_END ".text\n"
#else
#define DOSFX_DATA_SECTION ".pushsection .rodata\n"
#define DOSFX_DATA_SECTION_END ".popsection\n"
#endif
asm(DOSFX_DATA_SECTION
    ".global dosfx_install_exe_begin\n"
    "dosfx_install_exe_begin:\n"
    ".incbin \"" DOSFX_INSTALL_EXE
    "\"\n"
    ".global dosfx_install_exe_end\n"
    "dosfx_install_exe_end:\n" DOSFX_DATA_SECTION_END);
extern "C" const uint8_t dosfx_install_exe_begin[];
extern "C" const uint8_t dosfx_install_exe_end[];
#endif

namespace dosfx {

std::vector<uint8_t> default_program_image() {
#ifdef DOSFX_INSTALL_EXE
    return std::vector<uint8_t>(dosfx_install_exe_begin, dosfx_install_exe_end);
#else
    return placeholder_program_image();
#endif
}

bool has_dos_program() {
#ifdef DOSFX_INSTALL_EXE
    return true;
#else
    return false;
#endif
}

}  // namespace dosfx
