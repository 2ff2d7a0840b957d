// The simulated backend: the host backend's drives and files, with the
// console captured, the free space and the memory under the tests' control.

#include <array>
#include <cstdlib>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/host/common/host_common.h"
#include "platform/sim/sim_platform.h"

namespace sim::detail {

namespace {

std::array<std::optional<DiskFreeSpace>, host::detail::drive_count> free_space_answers;
std::array<bool, host::detail::drive_count> not_ready{};

std::optional<uint32_t> memory_budget;
uint64_t bytes_held = 0;
// Every block obtained and not yet released, with its size.
std::unordered_map<void*, uint16_t> held_blocks;
// Blocks that were held when the state was reset.  The core keeps some of
// its blocks for the whole process (its decoder buffers are obtained once),
// so a reset must not free them under it; it only stops counting them.
std::unordered_set<void*> forgotten_blocks;

std::string console;

// Each key of the script, and whether it was typed ahead: already in the
// BIOS buffer when the installer next drops what waits there.
struct ScriptKey {
    uint16_t word;
    bool typed_ahead;
};
std::deque<ScriptKey> key_script;
bool script_ran_out = false;
uint32_t flush_count = 0;
std::function<void()> key_wait_observer;

int drive_index(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return -1;
    return letter - 'A';
}

}  // namespace

}  // namespace sim::detail

namespace sim {

void set_free_space(char letter, uint16_t sectors_per_cluster, uint16_t free_clusters, uint16_t bytes_per_sector) {
    const int index = detail::drive_index(letter);
    if (index >= 0)
        detail::free_space_answers[static_cast<size_t>(index)] =
            DiskFreeSpace{sectors_per_cluster, free_clusters, bytes_per_sector};
}

void set_drive_not_ready(char letter) {
    const int index = detail::drive_index(letter);
    if (index >= 0) detail::not_ready[static_cast<size_t>(index)] = true;
}

void clear_free_space() {
    detail::free_space_answers.fill(std::nullopt);
    detail::not_ready.fill(false);
}

void set_memory_budget(uint32_t budget) { detail::memory_budget = budget; }

void clear_memory_budget() { detail::memory_budget.reset(); }

std::string take_console_output() {
    std::string output;
    output.swap(detail::console);
    return output;
}

void push_keys(std::initializer_list<uint16_t> keys) {
    for (uint16_t key : keys) detail::key_script.push_back({key, false});
}

void push_keys_typed_ahead(std::initializer_list<uint16_t> keys) {
    for (uint16_t key : keys) detail::key_script.push_back({key, true});
}

void push_text(const std::string& text) {
    for (char c : text) detail::key_script.push_back({key(c), false});
}

uint32_t key_flushes() { return detail::flush_count; }

uint16_t key(char c) {
    switch (c) {
        case '\r':
            return key_enter;
        case 27:
            return bios_key_escape;
        case 8:
            return key_backspace;
        case '\t':
            return key_tab;
        default:
            return static_cast<uint8_t>(c);
    }
}

size_t keys_left() { return detail::key_script.size(); }

bool script_ran_out() { return detail::script_ran_out; }

void on_key_wait(std::function<void()> observer) { detail::key_wait_observer = std::move(observer); }

void set_video_mode(uint8_t mode, uint8_t columns) { host::detail::video_mode_state() = VideoMode{mode, columns}; }

const std::vector<uint8_t>& video_modes_set() { return host::detail::video_modes_set(); }

void set_screen(const uint8_t* cells) { std::copy(cells, cells + screen_bytes, host::detail::cell_bytes()); }

BiosCursor cursor() { return host::detail::cursor_state(); }

void set_cursor(BiosCursor cursor) { host::detail::cursor_state() = cursor; }

void reset() {
    detail::key_script.clear();
    detail::script_ran_out = false;
    detail::flush_count = 0;
    detail::key_wait_observer = nullptr;
    host::detail::cursor_state() = BiosCursor{6, 7, 0, 0};
    host::detail::video_mode_state() = VideoMode{3, 80};
    host::detail::video_modes_set().clear();
    host::detail::release_all_screen_copies();
    host::unmap_all_drives();
    host::set_staged_creation(false);
    host::detail::close_all_handles();
    host::detail::blank_cells();
    clear_free_space();
    clear_memory_budget();
    for (const auto& [block, size] : detail::held_blocks) detail::forgotten_blocks.insert(block);
    detail::held_blocks.clear();
    detail::bytes_held = 0;
    detail::console.clear();
}

}  // namespace sim

void print_char(char c) {
    host::detail::without_exceptions(0, [&] {
        sim::detail::console.push_back(c);
        return 0;
    });
}

// Counts the bytes asked for; a block of 0 bytes costs nothing but is still
// a distinct block, as DOS gives one paragraph for it.
void* obtain_block(uint16_t size) {
    using namespace sim::detail;
    return host::detail::without_exceptions(static_cast<void*>(nullptr), [&]() -> void* {
        if (memory_budget && bytes_held + size > *memory_budget) return nullptr;
        void* block = std::malloc(size == 0 ? 1 : size);
        if (block == nullptr) return nullptr;
        held_blocks.emplace(block, size);
        bytes_held += size;
        return block;
    });
}

// A block that this backend never handed out is left alone: DOS refuses to
// free a segment that is no block of its own.
void release_block(void* block) {
    using namespace sim::detail;
    if (block == nullptr) return;
    if (const auto found = held_blocks.find(block); found != held_blocks.end()) {
        bytes_held -= found->second;
        held_blocks.erase(found);
        std::free(block);
    } else if (forgotten_blocks.erase(block) != 0) {
        std::free(block);
    }
}

// A drive's own answer, if a test set one, stands in for the host's; an
// unmapped drive is invalid either way, as DOS answers FFFFh for it.
bool get_disk_free_space(uint8_t drive, DiskFreeSpace* answer) {
    return host::detail::without_exceptions(false, [&] {
        const int index = drive == 0 ? host::detail::current_drive_index() : drive - 1;
        if (host::detail::drive_root(index).empty() || sim::detail::not_ready[static_cast<size_t>(index)]) return false;
        if (const auto& set = sim::detail::free_space_answers[static_cast<size_t>(index)]) {
            if (answer != nullptr) *answer = *set;
            return true;
        }
        return host::detail::host_disk_free_space(drive, answer);
    });
}

void put_cell(uint16_t byte_offset, uint8_t character, uint8_t attribute) {
    host::detail::store_cell(byte_offset, character, attribute);
}

void put_cells(uint16_t byte_offset, const char* text, uint16_t count, uint8_t attribute) {
    // No offset wraps round to the screen's start: the run ends at its end.
    for (uint32_t i = 0; i < count && byte_offset + 2 * i < screen_bytes; ++i)
        host::detail::store_cell(static_cast<uint16_t>(byte_offset + 2 * i), static_cast<uint8_t>(text[i]), attribute);
}

namespace host::detail {
void cells_changed() {}
}  // namespace host::detail

// A test's keys, one per BIOS read.  A script that runs out is a fault of
// the test: it is noted, and the read answers Esc so that the run ends
// instead of waiting for ever.
uint16_t bios_read_key() {
    if (sim::detail::key_wait_observer)
        host::detail::without_exceptions(0, [] {
            sim::detail::key_wait_observer();
            return 0;
        });
    if (sim::detail::key_script.empty()) {
        sim::detail::script_ran_out = true;
        return bios_key_escape;
    }
    uint16_t key = sim::detail::key_script.front().word;
    sim::detail::key_script.pop_front();
    return key;
}

// The keys typed ahead at the front of the script are the ones waiting in
// the buffer; the rest are typed later.
void bios_flush_keys() {
    ++sim::detail::flush_count;
    while (!sim::detail::key_script.empty() && sim::detail::key_script.front().typed_ahead)
        sim::detail::key_script.pop_front();
}
