// The simulated backend: the host backend's drives and files, plus knobs
// that tests turn.  Tests link platform_sim instead of platform_host.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/host/host_platform.h"

namespace sim {

// The answer get_disk_free_space gives for a drive ('C' = C:), as DOS
// would give it.  Without one, a drive answers from the host file system
// as the host backend does.  An unmapped drive stays invalid either way.
void set_free_space(char letter, uint16_t sectors_per_cluster, uint16_t free_clusters, uint16_t bytes_per_sector);
// Makes a mapped drive answer AX = FFFFh (an invalid drive), as DOS does
// for a drive that is not ready: a floppy drive with no disk in it.
void set_drive_not_ready(char letter);
void clear_free_space();

// Makes obtain_block fail once more than budget bytes are held at a time
// (counting every block obtained and not yet released); no limit by
// default.
void set_memory_budget(uint32_t budget);
void clear_memory_budget();

// Everything print_char has written since the last call.
std::string take_console_output();

// Keys for bios_read_key, as the BIOS gives them: the scan code in the
// high byte, the character in the low byte (0 for an extended key).  Esc
// is the platform's bios_key_escape.
inline constexpr uint16_t key_enter = 0x1C0D;
inline constexpr uint16_t key_backspace = 0x0E08;
inline constexpr uint16_t key_tab = 0x0F09;
inline constexpr uint16_t key_home = 0x4700;
inline constexpr uint16_t key_up = 0x4800;
inline constexpr uint16_t key_page_up = 0x4900;
inline constexpr uint16_t key_left = 0x4B00;
inline constexpr uint16_t key_right = 0x4D00;
inline constexpr uint16_t key_end = 0x4F00;
inline constexpr uint16_t key_down = 0x5000;
inline constexpr uint16_t key_page_down = 0x5100;
inline constexpr uint16_t key_insert = 0x5200;
inline constexpr uint16_t key_delete = 0x5300;
inline constexpr uint16_t key_f1 = 0x3B00;
inline constexpr uint16_t key_f10 = 0x4400;

// The key word for a typed character: '\r' is Enter, 27 Esc, 8 Backspace,
// '\t' Tab; other characters carry no scan code (the installer reads
// only the character of an ordinary key).
uint16_t key(char c);
void push_keys(std::initializer_list<uint16_t> keys);
// Keys typed before the installer asks for them: bios_flush_keys drops
// those that stand first in the script when it is called; a read takes
// them like any other.
void push_keys_typed_ahead(std::initializer_list<uint16_t> keys);
void push_text(const std::string& text);
// How often bios_flush_keys was called since the last reset.
uint32_t key_flushes();
size_t keys_left();
// True once a read found the script empty (it then answered Esc).
bool script_ran_out();
// Called at every BIOS key read, before the key is taken from the script:
// the screen and the cursor are then what the user sees while the
// installer waits, dialogs and the editor's field included.  An empty
// function (and reset) removes it.
void on_key_wait(std::function<void()> observer);

// The video mode as the user left it before the run (3, 80 columns, by
// default), and every mode set since (INT 10h AH=00h), in order.
void set_video_mode(uint8_t mode, uint8_t columns);
const std::vector<uint8_t>& video_modes_set();

// The screen as the user left it before the run, 4,000 bytes.
void set_screen(const uint8_t* cells);
// The BIOS cursor of page 0: shape and 0-based position.
BiosCursor cursor();
void set_cursor(BiosCursor cursor);

// Back to a fresh state: drives unmapped, knobs cleared, console emptied,
// screen blank.  Also: C: current, every open handle closed; blocks still
// held stay valid but no longer count against a budget.
void reset();

}  // namespace sim
