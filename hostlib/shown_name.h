// Names as dosfx prints them.  A name comes from an archive, an installer
// or the file system, and may hold anything: ESC and the other control
// bytes would reach the terminal as commands (set its title, clear it,
// move the cursor), and so would bytes that are not UTF-8 in a terminal
// that takes 0x9B as CSI.  Every name on its way to the terminal goes
// through here.
#pragma once

#include <string>

namespace dosfx {

// name as it stands when every character in it is printable (ASCII 0x20
// to 0x7E, or UTF-8 of a printable character); otherwise in double quotes,
// each byte that is not part of such a character written \xNN, and a
// double quote or backslash with a backslash in front.
std::string shown(const std::string& name);

// The same, always in double quotes: for a name that is refused, so that
// blanks at its ends show too.
std::string quoted_name(const std::string& name);

}  // namespace dosfx
