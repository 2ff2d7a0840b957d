#include "installer/archive.h"

#include "installer/dos_name.h"

ArchiveWalk archive_walk = {0, no_handle, 0, 0};

namespace {

// The installer's own copy of the signature lies inside the 40,000 bytes
// that are searched, so it is stored with its last byte changed and armed
// in memory just before the search: the five signature bytes then occur
// nowhere in the program image, and the first match is the appended
// archive's header.  It must stay a writable object so that the compiler
// cannot fold the armed value back into the image.
char stored_signature[archive_signature_length + 1] = {0x01, 0x56, 0x51, 0x58, 0x02, 0x00};

// See locate_archive.  The walk reads the records from first_record on,
// one read and one seek each, and is made only for a file whose last byte
// could be padding; buffer takes the file's last bytes, up to the padding
// and its trailer.
void leave_out_padding(uint8_t* buffer, uint32_t first_record) {
    const uint32_t length = archive_walk.file_length;
    if (length < first_record + archive_trailer_size) return;
    uint32_t rest = length - first_record;
    const uint16_t tail =
        rest < max_padding + archive_trailer_size ? static_cast<uint16_t>(rest) : max_padding + archive_trailer_size;
    seek_file(archive_walk.handle, static_cast<int32_t>(length - tail), SeekOrigin::start);
    // XMODEM fills with Ctrl-Z (0x1A), other transfers with zeros; one
    // value throughout.
    if (read_bytes(archive_walk.handle, buffer, tail) != tail) return;
    const uint8_t pad = buffer[tail - 1];
    if (pad != 0x1A && pad != 0x00) return;
    uint16_t run = 0;
    while (run < tail && buffer[tail - 1 - run] == pad) ++run;

    seek_file(archive_walk.handle, static_cast<int32_t>(first_record), SeekOrigin::start);
    uint32_t position = first_record;
    uint16_t count = 0;
    uint32_t padded_end = 0;
    uint16_t padded_count = 0;
    for (;;) {
        rest = length - position;
        if (rest == archive_trailer_size && count == archive_walk.entry_count) return;  // confirmed as it stands
        // The two bytes at position would be the trailer, and all behind
        // them padding.
        if (rest > archive_trailer_size && rest <= tail && rest - archive_trailer_size <= run && padded_end == 0) {
            const uint16_t at = static_cast<uint16_t>(tail - rest);
            if (static_cast<uint16_t>(buffer[at] | (buffer[at + 1] << 8)) == count) {
                padded_end = position + archive_trailer_size;
                padded_count = count;
            }
        }
        if (rest <= archive_trailer_size || count == 0xFFFF) break;
        ArchiveEntry record;
        uint32_t data_offset = 0;
        EntryStatus status = read_entry_record(&record, &data_offset);
        if (status == EntryStatus::record_cut_short || status == EntryStatus::data_cut_short) break;
        advance_to_next_entry(record, data_offset);
        position = data_offset + record.packed_size;
        ++count;
    }
    if (padded_end == 0) return;
    archive_walk.padding = static_cast<uint16_t>(length - padded_end);
    archive_walk.file_length = padded_end;
    archive_walk.entry_count = padded_count;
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
    archive_walk.padding = 0;
    uint8_t* search_buffer = static_cast<uint8_t*>(obtain_block(search_window));
    if (search_buffer == nullptr) return LocateResult::no_memory;

    // The count lives in the file's last two bytes, read through a handle
    // of its own that is closed again at once.
    FileHandle counter = open_file(own_path);
    if (counter != no_handle) {
        uint32_t length = seek_file(counter, 0, SeekOrigin::end);
        if (length != seek_failed && length >= archive_trailer_size) {
            archive_walk.file_length = length;
            seek_file(counter, static_cast<int32_t>(length - archive_trailer_size), SeekOrigin::start);
            uint8_t trailer[2] = {0, 0};
            read_bytes(counter, trailer, 2);
            archive_walk.entry_count = static_cast<uint16_t>(trailer[0] | (trailer[1] << 8));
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
    if (header == no_signature || header == 0) {
        release_block(search_buffer);
        return LocateResult::no_archive;
    }
    leave_out_padding(search_buffer, header + archive_header_size);
    release_block(search_buffer);
    seek_file(archive_walk.handle, header + archive_header_size, SeekOrigin::start);
    return LocateResult::found;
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
    if (record->packed_size > data_end - position || record->packed_size < 4) return EntryStatus::data_cut_short;

    if (!is_plain_dos_name(record->name, sizeof(record->name))) return EntryStatus::bad_name;
    return EntryStatus::ok;
}

void advance_to_next_entry(const ArchiveEntry& record, uint32_t data_offset) {
    seek_file(archive_walk.handle, static_cast<int32_t>(data_offset + record.packed_size), SeekOrigin::start);
}
