// The program image that dosfx build uses when no --stub is given in a
// build without the DOS installer program (-DDOSFX_DOS=OFF): a placeholder DOS
// executable that holds the installer's fixed data (the progress screen
// and, directly behind it, the configuration record with the core's
// defaults) where a building tool and `dosfx run` look for them.
//
//   offset  size
//      0     32   MZ header: 2 paragraphs, no relocations, CS:IP = 0:0,
//                 a 256-byte stack behind the load image
//     32      n   code: print the notice below with INT 21h AH=09h and
//                 end with INT 21h AX=4C01h (exit status 1)
//                 and the notice, ending in '$'
//    ...          NULs up to a 16-byte boundary
//    ...   4878   the progress screen (469) and InstallerConfig (4,409)
//
// On DOS it says that it is a placeholder instead of installing; the
// files it carries can be listed, tested, extracted and installed in the
// terminal with dosfx.
#pragma once

#include <cstdint>
#include <vector>

namespace dosfx {

std::vector<uint8_t> placeholder_program_image();

}  // namespace dosfx
