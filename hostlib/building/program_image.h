// The program image that dosfx build puts in front of the archive when no
// --stub is given: the DOS installer program INSTALL.EXE, built with dosfx
// and carried inside it, or, in a build without the DOS program, the
// placeholder of host_stub.h.
#pragma once

#include <cstdint>
#include <vector>

namespace dosfx {

std::vector<uint8_t> default_program_image();
// True when default_program_image is the real DOS program.
bool has_dos_program();

}  // namespace dosfx
