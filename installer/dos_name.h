// Entry names are joined to the destination prefix as they stand, so a
// name that is anything but a plain DOS file name could reach outside the
// destination ("..\\AUTOEXEC.BAT", "C:\\X") or talk to a device ("CON",
// "PRN").  Only plain 8.3 names are accepted; any other entry counts as
// damaged and nothing is written for it.
#pragma once

#include <stdint.h>

// True for one to eight name characters, optionally a dot and one to three
// extension characters, all of them characters DOS allows in file names
// (letters of either case, which DOS folds, digits, the punctuation
// ! # $ % & ' ( ) - @ ^ _ ` { } ~ and bytes 128 to 255), and a base name
// that is none of DOS's device names (CON.TXT opens CON as well).  The name must end with a
// NUL within max_length bytes.
bool is_plain_dos_name(const char* name, uint16_t max_length);

// A character DOS allows in a file name: letters of either case, digits,
// ! # $ % & ' ( ) - @ ^ _ ` { } ~ and bytes 128 to 255.
bool is_dos_name_character(uint8_t c);
// True when the length characters of base (either case) name one of DOS's
// character devices, which DOS opens in any directory and with any
// extension.
bool is_dos_device_name(const char* base, uint16_t length);
