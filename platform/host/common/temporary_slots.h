// What the temporary files of every host share (temporary_file_common.cpp):
// the table of their names, which the handlers that remove them when the
// process is ended read, and the letters of a new name.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace host::detail {

constexpr std::size_t temporary_slot_count = 8;
constexpr std::size_t temporary_name_size = 4096;
// One temporary name a slot, written before the file it names exists and
// cleared once it is no longer a temporary one; in_use says whose it is.
// The handlers read the name of every slot in use.
extern std::array<std::atomic<bool>, temporary_slot_count> temporary_slot_in_use;
extern char temporary_names[temporary_slot_count][temporary_name_size];

// A letter name of six characters that is new each time: mkstemp's own
// way, with the mode of the new file given to open at once.  Windows names
// are blind to case: two names that differ in case only are one, which
// the retries of a name taken cover.
void fill_letters(char* letters);

// --- each host ------------------------------------------------------------------

// The process's number, which the letters start from.
uint64_t process_number();
// Where the last name of path begins, less one: its last separator ('/',
// on Windows also '\'); npos for a path without one.
std::size_t last_separator(const std::string& path);

}  // namespace host::detail
