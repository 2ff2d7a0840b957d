#include "destination/destination_prompt.h"

#include "destination/line_editor.h"
#include "platform/platform.h"
#include "screen/dialogs.h"
#include "screen/text_screen.h"

namespace {

constexpr uint8_t background_attribute = 23;  // light grey on blue
constexpr uint8_t box_attribute = 56;         // dark grey on cyan
constexpr uint8_t prompt_attribute = 62;      // yellow on cyan
constexpr uint8_t field_column = 10;
constexpr uint8_t field_row = 13;
constexpr uint8_t field_width = 62;

const char prompt_heading[] = " Enter the destination drive/dir (press <ENTER> for default) ";
const char prompt_form[] = " Use the form \"D:\\DIR\" ";
const char invalid_path_message[] = "Error: Invalid drive/directory.";
const char no_space_message[] = "Error: Not enough space on destination!";
const char too_long_message[] = "Error: Destination path too long for its files!";

// Room for the whole destination field and one more level's backslash.
char path_copy[destination_field_size + 2];
char partial_path[destination_field_size + 2];

uint16_t length_of(const char* text) {
    uint16_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// A text that names a directory relative to a current one ("SUB",
// "D:SUB"): made current, it would move the place that the prefix of the
// target paths names.  A drive alone ("D:") names its root.
bool is_relative(const char* text) {
    const char* after_drive = text[0] != 0 && text[1] == ':' ? text + 2 : text;
    return after_drive[0] != 0 && after_drive[0] != '\\';
}

// The length of the text without the one backslash at its end that the
// prompt removes before it appends its own.
uint16_t length_without_backslash(const char* text) {
    uint16_t length = length_of(text);
    if (length != 0 && text[length - 1] == '\\') --length;
    return length;
}

// Appends text to partial_path, never past its end.
void append(const char* text, uint16_t count) {
    uint16_t n = length_of(partial_path);
    for (uint16_t i = 0; i < count && n + 1u < sizeof(partial_path); ++i) partial_path[n++] = text[i];
    partial_path[n] = 0;
}

void draw_prompt() {
    fill_rows(3, 24, 177, background_attribute);
    draw_box(7, 11, 73, 15, box_attribute);
    put_text(10, 11, prompt_heading, prompt_attribute);
    put_text(10, 15, prompt_form, prompt_attribute);
}

// Creates or checks one level that partial_path now ends with.
bool handle_level(const char* piece) {
    if (piece[1] == ':') {
        // A drive piece is only selected, whatever follows the colon.
        uint8_t letter = static_cast<uint8_t>(piece[0]);
        return switch_to_drive(static_cast<uint8_t>(letter - 64));
    }
    if (get_current_drive() <= 1) return false;  // no directories on A: or B:
    uint16_t attributes = 0;
    if (!get_file_attributes(partial_path, &attributes)) return make_directory(partial_path);
    return (attributes & attribute_directory) != 0;  // else a file is in the way
}

// The longest target path that the text would make: the text, one
// backslash, the longest entry path; DOS puts the current drive in front
// of a path without one.
bool makes_too_long_paths(const char* text, const DestinationChecks* checks) {
    if (checks == nullptr) return false;
    uint16_t length = length_without_backslash(text) + 1 + checks->longest_entry_path;
    if (text[0] == 0 || text[1] != ':') length += 2;
    return length > checks->longest_target_path;
}

}  // namespace

bool switch_to_drive(uint8_t drive) {
    set_current_drive(static_cast<uint8_t>(drive - 1));
    return get_current_drive() + 1 == drive;
}

uint32_t cluster_bytes_of_current_drive() {
    DiskFreeSpace space{0, 0, 0};
    get_disk_free_space(0, &space);
    return static_cast<uint32_t>(space.sectors_per_cluster) * space.bytes_per_sector;
}

bool free_bytes_on_current_drive(uint64_t* bytes) {
    DiskFreeSpace space;
    if (!get_disk_free_space(0, &space)) return false;
    *bytes = static_cast<uint64_t>(static_cast<uint32_t>(space.free_clusters) * space.sectors_per_cluster) *
             space.bytes_per_sector;
    return true;
}

bool make_path(const char* path) {
    // A destination is one ConfigText: at most 74 characters and its NUL.
    uint16_t length = length_of(path);
    if (length >= sizeof(path_copy)) return false;
    for (uint16_t i = 0; i <= length; ++i) path_copy[i] = path[i];

    // The pieces between backslashes, a run of backslashes separating like
    // one, and none at the start or the end.
    uint16_t start = 0;
    while (path_copy[start] == '\\') ++start;
    if (path_copy[start] == 0) {
        uint16_t attributes = 0;
        if (get_file_attributes(path_copy, &attributes)) return true;
        return make_directory(path_copy);
    }

    partial_path[0] = 0;
    if (path_copy[0] == '\\') append("\\", 1);
    uint16_t i = start;
    for (;;) {
        uint16_t piece = i;
        while (path_copy[i] != 0 && path_copy[i] != '\\') ++i;
        append(&path_copy[piece], i - piece);
        char saved = path_copy[i];
        path_copy[i] = 0;
        bool level = handle_level(&path_copy[piece]);
        path_copy[i] = saved;
        if (!level) return false;
        append("\\", 1);
        while (path_copy[i] == '\\') ++i;
        if (path_copy[i] == 0) return true;
    }
}

bool choose_destination(char* text, int32_t required, const DestinationChecks* checks) {
    const uint8_t start_drive = get_current_drive();
    bool accepted = false;
    for (;;) {
        draw_prompt();
        if (!edit_line(text, field_column, field_row, field_width, background_attribute)) break;
        // The text that is checked, created and made current here is,
        // with its backslash, the prefix of every target path: a relative
        // one, and one that leaves no room in its field for the
        // backslash, are refused before anything is created.  A drive
        // that cannot say how much room it has (a floppy drive with no
        // disk in it) is no place to write to, whatever the requirement.
        if (is_relative(text) || length_without_backslash(text) > destination_limit) {
            show_message(invalid_path_message, nullptr);
            continue;
        }
        if (makes_too_long_paths(text, checks)) {
            show_message(too_long_message, nullptr);
            continue;
        }
        uint64_t free_bytes = 0;
        if (!make_path(text) || !free_bytes_on_current_drive(&free_bytes)) {
            show_message(invalid_path_message, nullptr);
            continue;
        }
        int32_t needed = required;
        if (checks != nullptr && checks->space_on_clusters != nullptr)
            needed = static_cast<int32_t>(checks->space_on_clusters(cluster_bytes_of_current_drive()));
        // A requirement of 2 GB or more reads as negative and never refuses.
        if (needed > 0 && free_bytes < static_cast<uint64_t>(needed)) {
            show_message(no_space_message, nullptr);
            continue;
        }
        accepted = true;
        break;
    }
    uint16_t length = length_without_backslash(text);
    text[length] = 0;
    // Only an accepted destination becomes current.  After Esc the user is
    // back where the installer started: no directory that a refused
    // attempt made is entered, and no drive it selected (one with no disk
    // in it, say) stays current for the DOS prompt.
    if (accepted)
        change_directory(text);
    else
        set_current_drive(start_drive);
    // Only after Esc can the text fill its field (an accepted one never
    // does); it keeps its last character for the backslash then, and no
    // file is written below it.
    if (length > destination_limit) length = destination_limit;
    text[length] = '\\';
    text[length + 1] = 0;
    return accepted;
}
