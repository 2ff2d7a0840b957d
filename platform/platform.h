// The installer's whole view of the machine.
//
// Every service here is one MS-DOS (INT 21h) or BIOS service, or a thin
// stand-in for one.  The core (installer/, unpack/, screen/, destination/)
// calls nothing else: it never sees a host file system, a terminal or a
// test harness.  Three backends implement this header:
//
//   platform/dos/   the real DOS program (INT 21h, INT 10h, INT 16h, B800h)
//   platform/host/  POSIX: DOS drives mapped onto host directories
//   platform/sim/   the host file services plus knobs that tests turn
//
// Conventions follow DOS: a service that DOS reports with the carry flag set
// comes back here as false, `no_handle`, `seek_failed` or a short count.
// Paths are NUL-terminated byte strings in the DOS code page, with
// backslashes, an optional drive letter and 8.3 names.
#pragma once

#include <stddef.h>
#include <stdint.h>

using FileHandle = int16_t;
inline constexpr FileHandle no_handle = -1;

// --- files (INT 21h 3Ch..42h, 56h, 57h) -----------------------------------

// 3Dh, AL=00h: open an existing file for reading.
FileHandle open_file(const char* path);
// 3Ch, CX=0: create an ordinary file, or cut an existing one to length 0.
FileHandle create_file(const char* path);
// 3Fh: read up to count bytes at the current position.  Returns the bytes
// delivered; fewer than asked at the end of the file, 0 on failure.
uint16_t read_bytes(FileHandle handle, void* buffer, uint16_t count);
// 40h: write count bytes at the current position.  Returns the bytes that
// were written: fewer than count on a full disk, 0 on failure.
uint16_t write_bytes(FileHandle handle, const void* buffer, uint16_t count);
// 3Eh
void close_file(FileHandle handle);

enum class SeekOrigin : uint8_t { start = 0, current = 1, end = 2 };
inline constexpr uint32_t seek_failed = 0xFFFFFFFFu;
// 42h: move the file pointer; returns the new position from the start.
uint32_t seek_file(FileHandle handle, int32_t offset, SeekOrigin origin);

// 57h, AL=01h: set a file's date and time (DOS packed forms), also for a
// handle that was opened for reading.
bool set_file_stamp(FileHandle handle, uint16_t dos_time, uint16_t dos_date);

// 41h: remove a file.  False when there is none, or it is read-only or a
// directory (DOS deletes neither).
bool delete_file(const char* path);
// 56h: give a file another name on the same drive; false when something
// already has that name.
bool rename_file(const char* from, const char* to);

// --- directories and drives (INT 21h 39h, 3Bh, 0Eh, 19h, 36h, 43h) ---------

inline constexpr uint16_t attribute_directory = 0x10;
// 43h, AL=00h: false when nothing of that name exists or the path is invalid.
bool get_file_attributes(const char* path, uint16_t* attributes);
// 39h: the parent must exist.
bool make_directory(const char* path);
// 7143h, BL=03h: a directory's date and time (DOS packed forms), where DOS
// has the long-name services (Windows 95 and later); plain DOS cannot
// date a directory and answers false.
bool set_directory_stamp(const char* path, uint16_t dos_time, uint16_t dos_date);
// 3Bh: the path becomes the current directory of its drive.
bool change_directory(const char* path);
// 0Eh: drive 0 = A:.  An invalid drive leaves the current drive as it was.
void set_current_drive(uint8_t drive);
// 19h: the current drive, 0 = A:.
uint8_t get_current_drive();

// 36h: the three unsigned 16-bit answers.  drive 0 is the current drive,
// 1 = A:.  false where DOS answers AX = FFFFh (an invalid drive).
struct DiskFreeSpace {
    uint16_t sectors_per_cluster;
    uint16_t free_clusters;
    uint16_t bytes_per_sector;
};
bool get_disk_free_space(uint8_t drive, DiskFreeSpace* answer);

// --- console (INT 21h 02h) --------------------------------------------------

void print_char(char c);

// --- memory (INT 21h 48h/49h on DOS, the near heap) -------------------------

// A block of size bytes, or nullptr when memory is lacking.
void* obtain_block(uint16_t size);
void release_block(void* block);

// --- the text screen (the video buffer, INT 10h, INT 16h) -----------------

// One cell of the 80 x 25 text screen is two bytes, the character (code
// page 437) and then its attribute; the screen is 4,000 bytes, row by row.
inline constexpr uint16_t screen_bytes = 4000;
// The DOS backend reaches the video buffer at B800h, or at B000h while the
// BIOS video-mode byte at 0040:0049 says 7 (monochrome), reading that byte
// for every access; the host backends keep the cells in memory and show
// them as they like.  Offsets beyond the screen are ignored.
void put_cell(uint16_t byte_offset, uint8_t character, uint8_t attribute);
// count cells from byte_offset, as put_cell would write them one by one:
// the characters text[0..count) (zeros too), each with attribute.  One
// call for a field's cells, which DOS writes in one string loop.
void put_cells(uint16_t byte_offset, const char* text, uint16_t count, uint8_t attribute);
// The cell at byte_offset: the character in the low byte, the attribute in
// the high byte.
uint16_t read_cell(uint16_t byte_offset);

// A copy of all cells (screen_bytes), kept outside the installer's data
// segment (a DOS memory block of its own).  0 is no copy.
using ScreenCopy = uint16_t;
inline constexpr ScreenCopy no_screen_copy = 0;
ScreenCopy obtain_screen_copy();
void copy_cells_into(ScreenCopy copy);  // screen -> copy
void copy_cells_from(ScreenCopy copy);  // copy -> screen
void release_screen_copy(ScreenCopy copy);

// INT 10h AH=01h: CH = start, CL = end scan line; bit 5 of start hides it.
void bios_set_cursor_shape(uint8_t start, uint8_t end);
// INT 10h AH=03h, page 0: the shape (CH, CL) and the position (DL, DH),
// 0-based.
struct BiosCursor {
    uint8_t shape_start;
    uint8_t shape_end;
    uint8_t column;
    uint8_t row;
};
BiosCursor bios_get_cursor();
// INT 10h AH=02h, page 0: DL = column, DH = row, 0-based.
void bios_set_cursor_position(uint8_t column, uint8_t row);

// INT 10h AH=0Fh: the video mode (AL) and the columns of a row (AH).
struct VideoMode {
    uint8_t mode;
    uint8_t columns;
};
VideoMode bios_get_video_mode();
// INT 10h AH=00h: sets a mode, which clears the screen and puts the cursor
// in the top-left corner.
void bios_set_video_mode(uint8_t mode);

// INT 16h AH=00h: waits for a key; the scan code in the high byte (AH),
// the character code in the low byte (AL), 0 for an extended key.  Ctrl-C
// and Ctrl-Break, however they arrive (the BIOS gives 0000h for
// Ctrl-Break; DOS may have seen a Ctrl-C first), come back as the word of
// Ctrl-C, bios_key_break.
inline constexpr uint16_t bios_key_break = 0x2E03;
// The word of the Esc key: scan code 01h, character 1Bh (read_key gives
// its character, key_escape in screen/text_screen.h).
inline constexpr uint16_t bios_key_escape = 0x011B;
uint16_t bios_read_key();
// Drops every key waiting in the BIOS keyboard buffer (INT 16h AH=01h and
// AH=00h until none is left), and a Ctrl-C that DOS saw meanwhile, so that
// keys typed earlier never answer the next question.
void bios_flush_keys();
