// The host backends' stand-in for the text video buffer at B800h: 80 x 25
// cells of a character byte and an attribute byte, row by row.  put_cell of
// each backend stores into it; the host tool and the tests read it back.

#include <array>
#include <memory>
#include <vector>

#include "platform/host/common/host_common.h"
#include "platform/host/host_platform.h"

namespace host::detail {

namespace {

constexpr uint8_t blank_character = ' ';
constexpr uint8_t blank_attribute = 0x07;  // light grey on black, as DOS clears the screen

std::array<uint8_t, screen_bytes> cells = [] {
    std::array<uint8_t, screen_bytes> blank{};
    for (size_t i = 0; i < blank.size(); i += 2) {
        blank[i] = blank_character;
        blank[i + 1] = blank_attribute;
    }
    return blank;
}();

}  // namespace

// A write that would reach past the last cell is dropped: the video buffer
// of the real machine goes on beyond the visible page, this one does not.
void store_cell(uint16_t byte_offset, uint8_t character, uint8_t attribute) {
    if (byte_offset >= screen_bytes - 1) return;
    cells[byte_offset] = character;
    cells[byte_offset + 1u] = attribute;
}

uint16_t load_cell(uint16_t byte_offset) {
    if (byte_offset >= screen_bytes - 1) return 0;
    return static_cast<uint16_t>(cells[byte_offset] | (cells[byte_offset + 1u] << 8));
}

uint8_t* cell_bytes() { return cells.data(); }

// DOS starts a program with the underline cursor; where it stands is the
// caller's business (tests set it).
BiosCursor& cursor_state() {
    static BiosCursor cursor{6, 7, 0, 0};
    return cursor;
}

// The BIOS starts in 80 x 25 colour text, mode 3.
VideoMode& video_mode_state() {
    static VideoMode mode{3, 80};
    return mode;
}

std::vector<uint8_t>& video_modes_set() {
    static std::vector<uint8_t> modes;
    return modes;
}

namespace {
// Slot i holds copy number i + 1; an empty slot is a released copy.
std::vector<std::unique_ptr<std::array<uint8_t, screen_bytes>>>& screen_copies() {
    static std::vector<std::unique_ptr<std::array<uint8_t, screen_bytes>>> copies;
    return copies;
}
std::array<uint8_t, screen_bytes>* find_copy(ScreenCopy copy) {
    auto& copies = screen_copies();
    if (copy == no_screen_copy || copy > copies.size()) return nullptr;
    return copies[copy - 1u].get();
}
}  // namespace

void release_all_screen_copies() { screen_copies().clear(); }

void blank_cells() {
    for (size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = blank_character;
        cells[i + 1] = blank_attribute;
    }
}

}  // namespace host::detail

namespace host {

const uint8_t* screen_cells() { return detail::cells.data(); }

}  // namespace host

// The copies of the screen that DOS keeps in memory blocks of their own.
ScreenCopy obtain_screen_copy() {
    auto& copies = host::detail::screen_copies();
    for (size_t i = 0; i < copies.size(); ++i) {
        if (!copies[i]) {
            copies[i] = std::make_unique<std::array<uint8_t, screen_bytes>>();
            return static_cast<ScreenCopy>(i + 1);
        }
    }
    if (copies.size() >= 0xFFFE) return no_screen_copy;
    copies.push_back(std::make_unique<std::array<uint8_t, screen_bytes>>());
    return static_cast<ScreenCopy>(copies.size());
}

void copy_cells_into(ScreenCopy copy) {
    if (auto* block = host::detail::find_copy(copy))
        std::copy(host::detail::cells.begin(), host::detail::cells.end(), block->begin());
}

void copy_cells_from(ScreenCopy copy) {
    if (auto* block = host::detail::find_copy(copy)) {
        std::copy(block->begin(), block->end(), host::detail::cells.begin());
        host::detail::cells_changed();
    }
}

void release_screen_copy(ScreenCopy copy) {
    auto& copies = host::detail::screen_copies();
    if (copy != no_screen_copy && copy <= copies.size()) copies[copy - 1u].reset();
}

uint16_t read_cell(uint16_t byte_offset) { return host::detail::load_cell(byte_offset); }

BiosCursor bios_get_cursor() { return host::detail::cursor_state(); }

void bios_set_cursor_shape(uint8_t start, uint8_t end) {
    host::detail::cursor_state().shape_start = start;
    host::detail::cursor_state().shape_end = end;
}

void bios_set_cursor_position(uint8_t column, uint8_t row) {
    host::detail::cursor_state().column = column;
    host::detail::cursor_state().row = row;
}

VideoMode bios_get_video_mode() { return host::detail::video_mode_state(); }

// The columns are the BIOS's: 40 in modes 0, 1, 4, 5, 0Dh and 13h, 80 in
// the others.  Only the text cells are kept, never pixels.
void bios_set_video_mode(uint8_t mode) {
    const bool narrow = mode <= 1 || mode == 4 || mode == 5 || mode == 0x0D || mode == 0x13;
    host::detail::video_mode_state() = VideoMode{mode, static_cast<uint8_t>(narrow ? 40 : 80)};
    host::detail::without_exceptions(0, [&] {
        host::detail::video_modes_set().push_back(mode);
        return 0;
    });
    host::detail::blank_cells();
    bios_set_cursor_position(0, 0);
    host::detail::cells_changed();
}
