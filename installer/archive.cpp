#include "installer/archive.h"

#include "installer/dos_name.h"
#include "installer/folder_walk.h"

ArchiveWalk archive_walk = {0, no_handle, 0, 0};

namespace {

// The installer's own copy of the signature lies inside the 40,000 bytes
// that are searched, so it is stored with its last byte changed and armed
// in memory just before the search: the five signature bytes then occur
// nowhere in the program image, and the first match is the appended
// archive's header.  It must stay a writable object so that the compiler
// cannot fold the armed value back into the image.
char stored_signature[archive_signature_length + 1] = {0x01, 0x56, 0x51, 0x58, 0x02, 0x00};

// Two bytes of the file as the count is stored: little-endian, which is
// the machine's own order, so one load.
uint16_t little_endian_word(const void* bytes) {
    uint16_t word;
    __builtin_memcpy(&word, bytes, sizeof word);
    return word;
}

// See locate_archive.  run: the bytes of one padding value (0x1A or 0x00)
// that end the file.  The walk reads the records from the first on, one
// read and one seek each, as far as they are whole.  A record cannot be
// made of padding (its packed size would be 0 or beyond the file), so the
// count and the padding can only follow the last whole record, and the
// read that fails there has taken the would-be count into record.
void leave_out_padding(uint32_t run) {
    if (run == 0) return;
    rewind_walk();
    uint32_t position = archive_walk.first_record;
    uint16_t count = 0;
    ArchiveEntry record;
    for (;;) {
        uint32_t data_offset;
        const EntryStatus status = read_entry_record(&record, &data_offset);
        if (status == EntryStatus::record_cut_short || status == EntryStatus::data_cut_short) break;
        position = advance_to_next_entry(record, data_offset);
        ++count;
    }
    const uint32_t rest = archive_walk.file_length - position;
    // A trailer, then 1 to run bytes (fewer than 3 bytes left wrap round).
    if (rest - (archive_trailer_size + 1) >= run) return;
    if (little_endian_word(record.name) != count) return;
    archive_walk.file_length = position + archive_trailer_size;
    archive_walk.entry_count = count;
}

}  // namespace

uint16_t find_signature(const char* signature, const uint8_t* buffer, uint16_t count) {
    uint16_t length = 0;
    while (signature[length] != 0) ++length;
    if (length == 0 || length > count) return no_signature;
    uint16_t last_candidate = count - length;
    for (uint16_t offset = 0; offset <= last_candidate; ++offset) {
        if (buffer[offset] != static_cast<uint8_t>(signature[0])) continue;
        uint16_t i = 1;
        while (i < length && buffer[offset + i] == static_cast<uint8_t>(signature[i])) ++i;
        if (i == length) return offset;
    }
    return no_signature;
}

LocateResult locate_archive(const char* own_path) {
    archive_walk.entry_count = 0;
    archive_walk.file_length = 0;
    archive_walk.handle = no_handle;
    reset_folder_path();
    uint8_t* search_buffer = static_cast<uint8_t*>(obtain_block(search_window));
    if (search_buffer == nullptr) return LocateResult::no_memory;

    // The count lives in the file's last two bytes, read through a handle
    // of its own that is closed again at once.  They are read with the
    // bytes in front of them, as many as padding may take, so that a run
    // of padding at the very end is seen.
    uint32_t run = 0;
    FileHandle counter = open_file(own_path);
    if (counter != no_handle) {
        uint32_t length = seek_file(counter, 0, SeekOrigin::end);
        if (length != seek_failed && length >= archive_trailer_size) {
            archive_walk.file_length = length;
            // As many as padding may take (the count is among them): a run
            // of padding is never counted longer than padding can be.
            const uint16_t tail = length < max_padding ? static_cast<uint16_t>(length) : max_padding;
            seek_file(counter, static_cast<int32_t>(length - tail), SeekOrigin::start);
            // A read that fails leaves the count at whatever the buffer
            // held: a count like any other, which the walk then checks.
            read_bytes(counter, search_buffer, tail);
            const uint8_t* end = search_buffer + tail;
            archive_walk.entry_count = little_endian_word(end - 2);
            // XMODEM fills with Ctrl-Z (0x1A), other transfers with zeros;
            // one value throughout.
            if (end[-1] == 0x1A || end[-1] == 0x00)
                while (run < tail && *(end - 1 - run) == end[-1]) ++run;
        }
        close_file(counter);
    }

    archive_walk.handle = open_file(own_path);
    uint16_t searched = 0;
    if (archive_walk.handle != no_handle) searched = read_bytes(archive_walk.handle, search_buffer, search_window);

    stored_signature[archive_signature_length - 1] = 0x01;
    uint16_t header = find_signature(stored_signature, search_buffer, searched);

    // A signature at offset 0 has no program in front of it: that file is
    // an archive, not an installer.
    LocateResult result = LocateResult::no_archive;
    if (header != no_signature && header != 0) {
        archive_walk.first_record = header + archive_header_size;
        leave_out_padding(run);
        result = LocateResult::found;
    }
    release_block(search_buffer);
    // At the first record, which the walk for the padding may have left
    // (and its folder path with it); without an archive this changes
    // nothing that is used.
    rewind_walk();
    return result;
}

EntryStatus read_entry_record(ArchiveEntry* record, uint32_t* data_offset) {
    uint16_t got = read_bytes(archive_walk.handle, record, sizeof(ArchiveEntry));
    uint32_t position = seek_file(archive_walk.handle, 0, SeekOrigin::current);
    *data_offset = position;
    if (got != sizeof(ArchiveEntry) || position == seek_failed) return EntryStatus::record_cut_short;

    // The packed data must end where the trailer (or the next record)
    // begins, and it always holds at least its own 4-byte length.
    uint32_t data_end =
        archive_walk.file_length >= archive_trailer_size ? archive_walk.file_length - archive_trailer_size : 0;
    if (position > data_end) return EntryStatus::record_cut_short;
    if (record->packed_size > data_end - position) return EntryStatus::data_cut_short;
    // A folder's record alone has no packed data.
    if (is_folder_record(*record)) return take_tree_record(*record) ? EntryStatus::folder : EntryStatus::bad_name;
    if (record->packed_size < 4) return EntryStatus::data_cut_short;

    if (is_tree_record(*record)) return take_tree_record(*record) ? EntryStatus::ok : EntryStatus::bad_name;
    if (!is_plain_dos_name(record->name, sizeof(record->name))) return EntryStatus::bad_name;
    return EntryStatus::ok;
}

uint32_t advance_to_next_entry(const ArchiveEntry& record, uint32_t data_offset) {
    return seek_file(archive_walk.handle, static_cast<int32_t>(data_offset + record.packed_size), SeekOrigin::start);
}

void rewind_walk() {
    reset_folder_path();
    seek_file(archive_walk.handle, static_cast<int32_t>(archive_walk.first_record), SeekOrigin::start);
}
