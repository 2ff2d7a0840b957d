// The DOS backend of platform/platform.h: INT 21h for files, drives,
// memory and the console, INT 10h for the cursor, INT 16h for keys and the
// text video buffer for cells.
//
// The code runs in real mode as 32-bit code with operand and address
// prefixes (g++ -m16): DS = ES = SS is the one 64 KB data segment, and a
// near pointer is its offset there.  DOS and the BIOS take 16-bit
// registers; far memory (the video buffer, DOS blocks, the PSP and the
// environment) is reached through FS, which the compiler never uses.
// String instructions assume ES = DS, so code that moves ES puts it back.

#include "platform/dos/dos_interrupts.h"
#include "platform/dos/far_memory.h"
#include "platform/platform.h"

namespace {

inline uint16_t near_offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// INT 21h with AX, BX, CX, DX in and out; the carry flag says failure.
struct Registers {
    uint16_t ax, bx, cx, dx;
};

inline bool dos_call(Registers& r) {
    bool carry;
    asm volatile("int $0x21"
                 : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                 :
                 : "esi", "edi", "memory", "cc");
    return !carry;
}

inline bool dos_call_path(uint16_t ax, const char* path, uint16_t cx, Registers& r) {
    r = Registers{ax, 0, cx, near_offset(path)};
    return dos_call(r);
}

// Some BIOSes change BP in their video services; every INT 10h here saves
// it.

// The video buffer: B000h while the BIOS says mode 7 (monochrome), B800h
// otherwise, looked up for every access since the mode byte is the BIOS's.
uint16_t video_segment() { return far_read8(0x0040, 0x0049) == 7 ? 0xB000 : 0xB800; }

}  // namespace

// --- files -------------------------------------------------------------------

FileHandle open_file(const char* path) {
    Registers r;
    if (!dos_call_path(0x3D00, path, 0, r)) return no_handle;
    return static_cast<FileHandle>(r.ax);
}

FileHandle create_file(const char* path) {
    Registers r;
    if (!dos_call_path(0x3C00, path, 0, r)) return no_handle;
    return static_cast<FileHandle>(r.ax);
}

uint16_t read_bytes(FileHandle handle, void* buffer, uint16_t count) {
    Registers r{0x3F00, static_cast<uint16_t>(handle), count, near_offset(buffer)};
    if (!dos_call(r)) return 0;
    return r.ax;
}

uint16_t write_bytes(FileHandle handle, const void* buffer, uint16_t count) {
    Registers r{0x4000, static_cast<uint16_t>(handle), count, near_offset(buffer)};
    if (!dos_call(r)) return 0;
    return r.ax;
}

void close_file(FileHandle handle) {
    Registers r{0x3E00, static_cast<uint16_t>(handle), 0, 0};
    dos_call(r);
}

uint32_t seek_file(FileHandle handle, int32_t offset, SeekOrigin origin) {
    uint32_t u = static_cast<uint32_t>(offset);
    Registers r{static_cast<uint16_t>(0x4200 | static_cast<uint8_t>(origin)), static_cast<uint16_t>(handle),
                static_cast<uint16_t>(u >> 16), static_cast<uint16_t>(u)};
    if (!dos_call(r)) return seek_failed;
    return (static_cast<uint32_t>(r.dx) << 16) | r.ax;
}

bool set_file_stamp(FileHandle handle, uint16_t dos_time, uint16_t dos_date) {
    Registers r{0x5701, static_cast<uint16_t>(handle), dos_time, dos_date};
    return dos_call(r);
}

bool delete_file(const char* path) {
    Registers r;
    return dos_call_path(0x4100, path, 0, r);
}

// DS:DX the old name, ES:DI the new one (ES = DS).
bool rename_file(const char* from, const char* to) {
    bool carry;
    uint16_t ax = 0x5600, dx = near_offset(from), di = near_offset(to);
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+d"(dx), "+D"(di) : : "ebx", "ecx", "esi", "memory", "cc");
    return !carry;
}

// --- directories and drives -----------------------------------------------

bool get_file_attributes(const char* path, uint16_t* attributes) {
    Registers r;
    if (!dos_call_path(0x4300, path, 0, r)) return false;
    *attributes = r.cx;
    return true;
}

bool make_directory(const char* path) {
    Registers r;
    return dos_call_path(0x3900, path, 0, r);
}

bool set_directory_stamp(const char* path, uint16_t dos_time, uint16_t dos_date) {
    // DOS before the long-name services answers 7100h with the carry set.
    bool carry;
    uint16_t ax = 0x7143;
    asm volatile("int $0x21"
                 : "=@ccc"(carry), "+a"(ax)
                 : "b"(static_cast<uint16_t>(0x0003)), "c"(dos_time), "D"(dos_date), "d"(near_offset(path))
                 : "esi", "memory", "cc");
    return !carry && ax != 0x7100;
}

bool change_directory(const char* path) {
    Registers r;
    return dos_call_path(0x3B00, path, 0, r);
}

void set_current_drive(uint8_t drive) {
    Registers r{0x0E00, 0, 0, drive};
    dos_call(r);
}

uint8_t get_current_drive() {
    Registers r{0x1900, 0, 0, 0};
    dos_call(r);
    return static_cast<uint8_t>(r.ax);
}

bool get_disk_free_space(uint8_t drive, DiskFreeSpace* answer) {
    Registers r{0x3600, 0, 0, drive};
    dos_call(r);
    if (r.ax == 0xFFFF) return false;
    answer->sectors_per_cluster = r.ax;
    answer->free_clusters = r.bx;
    answer->bytes_per_sector = r.cx;
    return true;
}

// --- console -------------------------------------------------------------------

void print_char(char c) {
    Registers r{0x0200, 0, 0, static_cast<uint8_t>(c)};
    dos_call(r);
}

// --- the text screen -------------------------------------------------------------


void put_cells(uint16_t byte_offset, const char* text, uint16_t count, uint8_t attribute) {
    // Only the cells that start on the screen, as put_cell would take them.
    if (byte_offset >= screen_bytes) return;
    const uint16_t room = static_cast<uint16_t>((screen_bytes - byte_offset) / 2);
    if (count > room) count = room;
    if (count == 0) return;
    // LODSB takes the character into AL beside the attribute in AH; STOSW
    // stores the cell at ES:DI.  ES is the data segment again afterwards.
    uint32_t si = near_offset(text), di = byte_offset, cx = count;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "1:\tlodsb\n\t"
        "stosw\n\t"
        "loop 1b\n\t"
        "popw %%es"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(video_segment()), "a"(static_cast<uint32_t>(attribute) << 8)
        : "memory");
}

// One cell is a run of one: the string loop's code serves both.
void put_cell(uint16_t byte_offset, uint8_t character, uint8_t attribute) {
    put_cells(byte_offset, reinterpret_cast<const char*>(&character), 1, attribute);
}

uint16_t read_cell(uint16_t byte_offset) {
    if (byte_offset >= screen_bytes - 1) return 0;
    return far_read16(video_segment(), byte_offset);
}

// A screen copy is a DOS memory block of 250 paragraphs; its segment is
// the ScreenCopy.  DOS never hands out segment 0.
ScreenCopy obtain_screen_copy() {
    Registers r{0x4800, (screen_bytes + 15) / 16, 0, 0};
    if (!dos_call(r)) return no_screen_copy;
    return r.ax;
}

void copy_cells_into(ScreenCopy copy) {
    if (copy != no_screen_copy) far_copy(copy, video_segment(), screen_bytes);
}

void copy_cells_from(ScreenCopy copy) {
    if (copy != no_screen_copy) far_copy(video_segment(), copy, screen_bytes);
}

void release_screen_copy(ScreenCopy copy) {
    if (copy == no_screen_copy) return;
    uint16_t ax = 0x4900;
    bool carry;
    asm volatile("pushw %%es\n\tmovw %2, %%es\n\tint $0x21\n\tpopw %%es"
                 : "=@ccc"(carry), "+a"(ax)
                 : "r"(copy)
                 : "memory", "cc");
    (void)carry;
}

void bios_set_cursor_shape(uint8_t start, uint8_t end) {
    uint16_t ax = 0x0100;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax)
                 : "c"(static_cast<uint16_t>((start << 8) | end))
                 : "ebx", "edx", "esi", "edi", "memory", "cc");
}

VideoMode bios_get_video_mode() {
    uint16_t ax = 0x0F00;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax)
                 :
                 : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
    return VideoMode{static_cast<uint8_t>(ax), static_cast<uint8_t>(ax >> 8)};
}

void bios_set_video_mode(uint8_t mode) {
    uint16_t ax = mode;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax)
                 :
                 : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
}

BiosCursor bios_get_cursor() {
    uint16_t ax = 0x0300, bx = 0, cx, dx;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx), "=c"(cx), "=d"(dx)
                 :
                 : "esi", "edi", "memory", "cc");
    return BiosCursor{static_cast<uint8_t>(cx >> 8), static_cast<uint8_t>(cx), static_cast<uint8_t>(dx),
                      static_cast<uint8_t>(dx >> 8)};
}

void bios_set_cursor_position(uint8_t column, uint8_t row) {
    uint16_t ax = 0x0200, bx = 0;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx)
                 : "d"(static_cast<uint16_t>((row << 8) | column))
                 : "ecx", "esi", "edi", "memory", "cc");
}

#ifdef DOSFX_SCREEN_DUMP
// Test builds only: before every key wait the cells, the cursor and the
// video mode go to C:\SCREENnn.DMP (4,000 bytes of cells, then the cursor's
// shape start, shape end, column and row, 0-based, then the mode and its
// columns), numbered from 00 on.
namespace {
uint8_t dump_number = 0;
uint8_t dump_cells[screen_bytes + 6];

void dump_screen() {
    char path[] = "C:\\SCREEN00.DMP";
    path[9] = static_cast<char>('0' + dump_number / 10 % 10);
    path[10] = static_cast<char>('0' + dump_number % 10);
    ++dump_number;
    for (uint16_t i = 0; i < screen_bytes; i += 2) {
        uint16_t cell = read_cell(i);
        dump_cells[i] = static_cast<uint8_t>(cell);
        dump_cells[i + 1] = static_cast<uint8_t>(cell >> 8);
    }
    BiosCursor cursor = bios_get_cursor();
    dump_cells[screen_bytes] = cursor.shape_start;
    dump_cells[screen_bytes + 1] = cursor.shape_end;
    dump_cells[screen_bytes + 2] = cursor.column;
    dump_cells[screen_bytes + 3] = cursor.row;
    const VideoMode mode = bios_get_video_mode();
    dump_cells[screen_bytes + 4] = mode.mode;
    dump_cells[screen_bytes + 5] = mode.columns;
    FileHandle handle = create_file(path);
    if (handle == no_handle) return;
    write_bytes(handle, dump_cells, sizeof(dump_cells));
    close_file(handle);
}
}  // namespace
#endif

// Ctrl-C and Ctrl-Break come back as one key: the BIOS delivers Ctrl-C
// as 2E03h and puts 0000h into its buffer for Ctrl-Break, and a Ctrl-C
// that DOS saw first (its INT 23h, see dos_interrupts.h) has left a note.
namespace {
constexpr uint16_t key_ctrl_break = 0x0000;
}  // namespace

uint16_t bios_read_key() {
#ifdef DOSFX_SCREEN_DUMP
    dump_screen();
#endif
    if (take_ctrl_c()) return bios_key_break;
    uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
#ifdef DOSFX_SCREEN_DUMP
    constexpr uint16_t key_probe = 0x7100;  // Alt-F10: test builds look at the handlers
    if (ax == key_probe) probe_dos_handlers();
#endif
    if (ax == key_ctrl_break || take_ctrl_c()) return bios_key_break;
    return ax;
}

// INT 16h AH=01h says whether a key waits (the zero flag clear), AH=00h
// takes it.
void bios_flush_keys() {
    while (true) {
        bool none;
        uint16_t ax = 0x0100;
        asm volatile("int $0x16" : "=@ccz"(none), "+a"(ax) : : "memory", "cc");
        if (none) break;
        ax = 0x0000;
        asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
    }
    take_ctrl_c();
}
