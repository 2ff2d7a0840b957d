/*
 * Serves the platform calls from process memory, with one set of global state shared by all
 * callers. A handle is a slot in a small table, opened either on the installer image, which can be
 * read, or as a sink, which can be written. Reads copy out of the image and are logged; writes
 * from all sinks go to one byte vector, limited by the disk space left. The screen, its saved
 * copies and the cursor are plain variables. Misuse such as an unknown handle ends in an abort,
 * while refusals a caller should cope with come back as ordinary failure results.
 */
#include "fuzz_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "testkit/archive_bytes.h"

namespace fuzz {
namespace {

enum class Kind : uint8_t { closed, installer, sink };

struct Handle {
    Kind kind = Kind::closed;
    uint32_t position = 0;
};

// DOS hands out handles from 5 upward; 0..4 are the standard devices.
constexpr FileHandle first_handle = 5;
constexpr int handle_slots = 16;
Handle handles[handle_slots];

std::vector<uint8_t> image;
Counters stats;
std::vector<ReadRecord> read_log;
std::vector<uint8_t> written_bytes;
int blocks_held = 0;
// Shared by all sinks and reduced by each write; reset_counters leaves it alone, so a run that
// needs a known amount must call set_disk_space.
uint32_t disk_space = 0xFFFFFFFFu;
uint8_t current_drive = 2;
uint8_t screen[4000];

// Valid handles are 5 to 20, for slots 0 to 15. A closed slot gives nullptr just as a number out
// of range does, so callers catch use after close with the same check.
Handle* lookup(FileHandle handle) {
    if (handle < first_handle || handle >= first_handle + handle_slots) return nullptr;
    Handle* h = &handles[handle - first_handle];
    return h->kind == Kind::closed ? nullptr : h;
}

// Takes the lowest closed slot, so a closed handle's number is soon given out again. The position
// restarts at 0, and two handles on the image move independently.
FileHandle open_as(Kind kind) {
    for (int i = 0; i < handle_slots; ++i) {
        if (handles[i].kind == Kind::closed) {
            handles[i] = Handle{kind, 0};
            return static_cast<FileHandle>(first_handle + i);
        }
    }
    return no_handle;  // DOS: too many open files
}

}  // namespace

void check_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", condition, file, line);
    std::abort();
}

void load_installer(const uint8_t* data, size_t size) {
    // An open handle's position would otherwise carry over into a different image.
    FUZZ_CHECK(open_handle_count() == 0);
    image.assign(data, data + size);
}

std::vector<uint8_t>& installer_image() { return image; }

int open_handle_count() {
    int n = 0;
    for (const Handle& h : handles) n += h.kind != Kind::closed;
    return n;
}

int held_block_count() { return blocks_held; }

const Counters& counters() { return stats; }
void set_disk_space(uint32_t bytes) { disk_space = bytes; }

const std::vector<ReadRecord>& reads() { return read_log; }
const std::vector<uint8_t>& written() { return written_bytes; }
// Open handles, the image and the disk space survive this; only the counters and the two logs
// start afresh.
void reset_counters() {
    stats = Counters{};
    read_log.clear();
    written_bytes.clear();
}

bool tracing() {
    // The environment is read on the first call only; the variable counts as set even when its
    // value is empty.
    static const bool on = std::getenv("DOSFX_FUZZ_TRACE") != nullptr;
    return on;
}

}  // namespace fuzz

using namespace fuzz;

FileHandle open_file(const char* path) {
    FUZZ_CHECK(path != nullptr);
    if (std::strcmp(path, installer_path) != 0) return no_handle;
    return open_as(Kind::installer);
}

FileHandle create_file(const char* path) {
    FUZZ_CHECK(path != nullptr);
    // Counted before a slot is sought, so a create that fails for lack of handles counts too.
    ++stats.files_created;
    return open_as(Kind::sink);
}

uint16_t read_bytes(FileHandle handle, void* buffer, uint16_t count) {
    Handle* h = lookup(handle);
    FUZZ_CHECK(h != nullptr);
    if (count == 0) ++stats.empty_reads;
    if (h->kind != Kind::installer) return 0;
    // A seek may have left the position past the end, where the subtraction would wrap. With 10
    // bytes and position 8, a request for 4 finds 2 available and delivers 2.
    size_t available = h->position < image.size() ? image.size() - h->position : 0;
    uint16_t n = available < count ? static_cast<uint16_t>(available) : count;
    if (n != 0) std::memcpy(buffer, image.data() + h->position, n);
    read_log.push_back({h->position, count, n});
    h->position += n;
    return n;
}

uint16_t write_bytes(FileHandle handle, const void* buffer, uint16_t count) {
    Handle* h = lookup(handle);
    FUZZ_CHECK(h != nullptr);
    if (h->kind != Kind::sink) return 0;  // opened for reading only
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    stats.written_crc = testkit::crc16_arc_update(stats.written_crc, bytes, count);
    // With 100 bytes of space left, a write of 300 stores 100 and returns 100, and the next one
    // returns 0. The cast is lossless because the space is below count there.
    uint16_t stored = disk_space < count ? static_cast<uint16_t>(disk_space) : count;
    disk_space -= stored;
    written_bytes.insert(written_bytes.end(), bytes, bytes + stored);
    stats.bytes_written += stored;
    h->position += stored;
    return stored;
}

void close_file(FileHandle handle) {
    Handle* h = lookup(handle);
    FUZZ_CHECK(h != nullptr);
    h->kind = Kind::closed;
}

uint32_t seek_file(FileHandle handle, int32_t offset, SeekOrigin origin) {
    Handle* h = lookup(handle);
    FUZZ_CHECK(h != nullptr);
    // A sink has no size of its own, so its end is taken to be its current position.
    uint32_t size = h->kind == Kind::installer ? static_cast<uint32_t>(image.size()) : h->position;
    // From the start DOS takes CX:DX as an unsigned offset; from the
    // current position and the end as a signed one.  DOS allows a position
    // past the end (reads there deliver nothing); one before the start is
    // refused here.
    int64_t base = origin == SeekOrigin::start ? 0 : origin == SeekOrigin::current ? h->position : size;
    int64_t target = origin == SeekOrigin::start ? static_cast<int64_t>(static_cast<uint32_t>(offset)) : base + offset;
    // The 64-bit sum keeps both ends visible: in a 100-byte image, -10 from the end gives 90 and
    // -101 is refused. The highest position accepted is 0xFFFFFFFE.
    if (target < 0 || target >= 0xFFFFFFFFll) return seek_failed;
    h->position = static_cast<uint32_t>(target);
    return h->position;
}

bool set_file_stamp(FileHandle handle, uint16_t, uint16_t) { return lookup(handle) != nullptr; }

bool delete_file(const char*) { return false; }
bool rename_file(const char*, const char*) { return false; }

bool get_file_attributes(const char*, uint16_t*) { return false; }
bool make_directory(const char*) { return false; }
bool set_directory_stamp(const char*, uint16_t, uint16_t) { return false; }
bool change_directory(const char*) { return false; }
void set_current_drive(uint8_t drive) {
    if (drive < 26) current_drive = drive;
}
uint8_t get_current_drive() { return current_drive; }
bool get_disk_free_space(uint8_t, DiskFreeSpace*) { return false; }

void print_char(char) {}

void* obtain_block(uint16_t size) {
    // A request for 0 bytes still gets a real block, so a null result means only that malloc
    // failed.
    void* block = std::malloc(size == 0 ? 1 : size);
    FUZZ_CHECK(block != nullptr);
    // Not zero: a decoder that reads a buffer before writing it should not
    // be saved by a lucky 0.
    std::memset(block, 0xA5, size);
    ++blocks_held;
    return block;
}

void release_block(void* block) {
    FUZZ_CHECK(block != nullptr);
    --blocks_held;
    std::free(block);
}

// DOS ignores a cell beyond the screen, but the progress panel's fields
// have fixed places on it: a cell off the screen is a fault in the layout.
void put_cell(uint16_t byte_offset, uint8_t character, uint8_t attribute) {
    // An even offset below 4000 leaves room for the attribute byte as well; the last cell is at
    // 3998.
    FUZZ_CHECK(byte_offset % 2 == 0 && byte_offset < sizeof(screen));
    screen[byte_offset] = character;
    screen[byte_offset + 1] = attribute;
}

void put_cells(uint16_t byte_offset, const char* text, uint16_t count, uint8_t attribute) {
    for (uint16_t i = 0; i < count; ++i)
        put_cell(static_cast<uint16_t>(byte_offset + 2 * i), static_cast<uint8_t>(text[i]), attribute);
}

uint16_t read_cell(uint16_t byte_offset) {
    FUZZ_CHECK(byte_offset % 2 == 0 && byte_offset < sizeof(screen));
    // Character in the low byte, attribute in the high one: 0x41 with attribute 0x1F reads as
    // 0x1F41.
    return static_cast<uint16_t>(screen[byte_offset] | screen[byte_offset + 1] << 8);
}

namespace {
constexpr int screen_copy_slots = 4;
uint8_t screen_copies[screen_copy_slots][sizeof(screen)];
bool screen_copy_used[screen_copy_slots];
BiosCursor cursor = {6, 7, 0, 0};

// Copies are numbered from 1, so copy 1 is slot 0. A number that is out of range or not in use
// aborts.
uint8_t* copy_of(ScreenCopy copy) {
    FUZZ_CHECK(copy >= 1 && copy <= screen_copy_slots && screen_copy_used[copy - 1]);
    return screen_copies[copy - 1];
}
}  // namespace

// Only reserves a slot; its contents are whatever was there until copy_cells_into fills it.
ScreenCopy obtain_screen_copy() {
    for (int i = 0; i < screen_copy_slots; ++i) {
        if (!screen_copy_used[i]) {
            screen_copy_used[i] = true;
            return static_cast<ScreenCopy>(i + 1);
        }
    }
    return no_screen_copy;
}
void copy_cells_into(ScreenCopy copy) { std::memcpy(copy_of(copy), screen, sizeof(screen)); }
void copy_cells_from(ScreenCopy copy) { std::memcpy(screen, copy_of(copy), sizeof(screen)); }
void release_screen_copy(ScreenCopy copy) {
    // Called for its check alone, so releasing a copy twice aborts.
    copy_of(copy);
    screen_copy_used[copy - 1] = false;
}

void bios_set_cursor_shape(uint8_t start, uint8_t end) {
    cursor.shape_start = start;
    cursor.shape_end = end;
}
BiosCursor bios_get_cursor() { return cursor; }
void bios_set_cursor_position(uint8_t column, uint8_t row) {
    cursor.column = column;
    cursor.row = row;
}
VideoMode bios_get_video_mode() { return VideoMode{3, 80}; }
void bios_set_video_mode(uint8_t) {}
// No target asks for keys; Esc would end any dialog at once.
uint16_t bios_read_key() { return 0x011B; }
