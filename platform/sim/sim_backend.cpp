// The simulated backend: the host backend's drives and files, with the
// console captured, the free space and the memory under the tests' control.

#include <array>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/host/common/host_common.h"
#include "platform/sim/sim_platform.h"

namespace sim::detail {

namespace {

std::array<std::optional<DiskFreeSpace>, host::detail::drive_count> free_space_answers;

std::optional<uint32_t> memory_budget;
uint64_t bytes_held = 0;
// Every block obtained and not yet released, with its size.
std::unordered_map<void*, uint16_t> held_blocks;
// Blocks that were held when the state was reset.  The core keeps some of
// its blocks for the whole process (its decoder buffers are obtained once),
// so a reset must not free them under it; it only stops counting them.
std::unordered_set<void*> forgotten_blocks;

std::string console;

int drive_index(char letter) {
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return -1;
    return letter - 'A';
}

}  // namespace

}  // namespace sim::detail

namespace sim {

void set_free_space(char letter, uint16_t sectors_per_cluster, uint16_t free_clusters,
                    uint16_t bytes_per_sector) {
    const int index = detail::drive_index(letter);
    if (index >= 0)
        detail::free_space_answers[static_cast<size_t>(index)] =
            DiskFreeSpace{sectors_per_cluster, free_clusters, bytes_per_sector};
}

void clear_free_space() { detail::free_space_answers.fill(std::nullopt); }

void set_memory_budget(uint32_t budget) { detail::memory_budget = budget; }

void clear_memory_budget() { detail::memory_budget.reset(); }

std::string take_console_output() {
    std::string output;
    output.swap(detail::console);
    return output;
}

void reset() {
    host::unmap_all_drives();
    host::detail::close_all_handles();
    host::detail::blank_cells();
    clear_free_space();
    clear_memory_budget();
    for (const auto& [block, size] : detail::held_blocks)
        detail::forgotten_blocks.insert(block);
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
        if (memory_budget && bytes_held + size > *memory_budget)
            return nullptr;
        void* block = std::malloc(size == 0 ? 1 : size);
        if (block == nullptr)
            return nullptr;
        held_blocks.emplace(block, size);
        bytes_held += size;
        return block;
    });
}

// A block that this backend never handed out is left alone: DOS refuses to
// free a segment that is no block of its own.
void release_block(void* block) {
    using namespace sim::detail;
    if (block == nullptr)
        return;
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
        if (host::detail::drive_root(index).empty())
            return false;
        if (const auto& set = sim::detail::free_space_answers[static_cast<size_t>(index)]) {
            if (answer != nullptr)
                *answer = *set;
            return true;
        }
        return host::detail::host_disk_free_space(drive, answer);
    });
}

void put_cell(uint16_t byte_offset, uint8_t character, uint8_t attribute) {
    host::detail::store_cell(byte_offset, character, attribute);
}
