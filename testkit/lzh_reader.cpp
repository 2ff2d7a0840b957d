/*
 * Walks an archive held in memory from front to back and turns each member into a record with its
 * own copy of the packed bytes. One cursor carries the position: the main loop looks at the level
 * byte, parses the base header in that level's layout, follows the extended headers where the
 * level has them, then copies the packed data and stands at the next member. Reads through the
 * cursor check their bounds first and throw when the bytes run out. Nothing is unpacked here, and
 * the checks made cover headers, not the contents of the packed files.
 */
#include "testkit/lzh_reader.h"

#include <stdexcept>

#include "testkit/installer_image.h"

namespace testkit {

namespace {

// Only refers to the bytes, so the archive must outlive it. A read that throws leaves the position
// where it was.
struct Cursor {
    const std::vector<uint8_t>& bytes;
    std::size_t at;

    void need(std::size_t count) const {
        if (at + count > bytes.size()) throw std::runtime_error("lzh: archive cut short");
    }
    uint8_t u8() {
        need(1);
        return bytes[at++];
    }
    uint16_t u16() {
        need(2);
        uint16_t v = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        return v;
    }
    uint32_t u32() {
        need(4);
        // Each byte is widened before its shift, since the top one moved up by 24 as an int could
        // reach the sign bit. Bytes 78 56 34 12 give 0x12345678.
        uint32_t v = static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
                     static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
        at += 4;
        return v;
    }
    std::string text(std::size_t count) {
        need(count);
        std::string s(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + count));
        at += count;
        return s;
    }
};

// Directory separators as stored (0xFF in extended headers, '\' in some
// level-0 names) become '/'.
std::string normal_path(std::string s) {
    // The cast matters where char is signed: the byte 0xFF would then compare as -1 and the
    // separator would stay.
    for (char& c : s)
        if (c == '\\' || static_cast<uint8_t>(c) == 0xFF) c = '/';
    return s;
}

// Reads the chain of extended headers that begins at cursor.at with the
// given first size; returns the bytes they took.  Names and directories
// are taken from them; a header CRC is remembered for the caller.
std::size_t read_extended_headers(Cursor& in, uint16_t size, LzhMember& member, std::string& directory,
                                  bool& has_header_crc, uint16_t& header_crc, std::size_t& header_crc_at) {
    std::size_t taken = 0;
    while (size != 0) {
        // The type byte and the next size alone make 3, so a smaller size would wrap data_size. A
        // size of 15 means 12 data bytes.
        if (size < 3) throw std::runtime_error("lzh: extended header too small");
        in.need(size);
        std::size_t start = in.at;
        uint8_t type = in.u8();
        std::size_t data_size = size - 3u;
        if (type == 0x00 && data_size >= 2) {
            has_header_crc = true;
            // The caller needs the position as well as the value, because the CRC is computed with
            // its own two bytes set to zero.
            header_crc_at = in.at;
            header_crc = static_cast<uint16_t>(in.bytes[in.at] | in.bytes[in.at + 1] << 8);
        } else if (type == 0x01) {
            member.name = std::string(in.bytes.begin() + static_cast<long>(in.at),
                                      in.bytes.begin() + static_cast<long>(in.at + data_size));
        } else if (type == 0x02) {
            directory = std::string(in.bytes.begin() + static_cast<long>(in.at),
                                    in.bytes.begin() + static_cast<long>(in.at + data_size));
        }
        // Set from the start of the header, not from what a branch read, so types without a branch
        // are stepped over too and the next size is read from the right place.
        in.at = start + 1 + data_size;
        size = in.u16();
        taken += in.at - start;
    }
    return taken;
}

// Directory "A\xFFB" and name "C.TXT" give "A/B/C.TXT"; a slash is added only where the directory
// does not end in one.
std::string join(const std::string& directory, const std::string& name) {
    if (directory.empty()) return normal_path(name);
    std::string d = normal_path(directory);
    if (d.back() != '/') d += '/';
    return d + normal_path(name);
}

}  // namespace

std::vector<LzhMember> read_lzh(const std::vector<uint8_t>& archive) {
    std::vector<LzhMember> members;
    Cursor in{archive, 0};
    while (in.at < archive.size()) {
        if (archive[in.at] == 0) break;  // end of archive
        // Covers the direct read at offset 20, which must come first because the level decides how
        // every other field is laid out.
        in.need(22);
        const std::size_t start = in.at;
        const uint8_t level = archive[start + 20];
        LzhMember member;
        member.level = level;
        std::string directory;
        bool has_header_crc = false;
        uint16_t header_crc = 0;
        std::size_t header_crc_at = 0;
        uint32_t skip_size = 0;

        if (level == 0 || level == 1) {
            const uint8_t header_size = in.u8();
            const uint8_t checksum = in.u8();
            in.need(header_size);
            // The sum is kept modulo 256 and leaves out the size and checksum bytes themselves.
            uint8_t sum = 0;
            for (std::size_t i = 0; i < header_size; ++i) sum = static_cast<uint8_t>(sum + archive[start + 2 + i]);
            if (sum != checksum) throw std::runtime_error("lzh: header checksum mismatch");
            member.method = in.text(5);
            skip_size = in.u32();
            member.original_size = in.u32();
            member.dos_time = in.u16();
            member.dos_date = in.u16();
            in.u8();  // attribute
            in.u8();  // level
            const uint8_t name_length = in.u8();
            member.name = in.text(name_length);
            member.crc16 = in.u16();
            const std::size_t base_end = start + 2 + header_size;
            if (level == 0) {
                in.at = base_end;
                member.packed_size = skip_size;
            } else {
                in.at = base_end - 2;  // the OS id lies before it; the size of the first extension ends the base
                uint16_t first = in.u16();
                std::size_t extended =
                    read_extended_headers(in, first, member, directory, has_header_crc, header_crc, header_crc_at);
                // Keeps the unsigned subtraction below from wrapping. With 1,000 bytes stated and
                // 25 taken by extended headers, 975 bytes of packed data remain.
                if (extended > skip_size) throw std::runtime_error("lzh: extended headers beyond packed size");
                member.packed_size = skip_size - static_cast<uint32_t>(extended);
            }
        } else if (level == 2) {
            const uint16_t total = in.u16();
            member.method = in.text(5);
            member.packed_size = in.u32();
            member.original_size = in.u32();
            in.u32();  // Unix time
            in.u8();   // attribute
            in.u8();   // level
            member.crc16 = in.u16();
            in.u8();  // OS id
            uint16_t first = in.u16();
            read_extended_headers(in, first, member, directory, has_header_crc, header_crc, header_crc_at);
            // Has to come before the next line, whose unsigned difference would wrap if the chain
            // had run past the stated size.
            if (in.at > start + total) throw std::runtime_error("lzh: level-2 header longer than its size");
            in.need(start + total - in.at);
            if (has_header_crc) {
                // The CRC covers the whole header, padding included, so its field is blanked in a
                // copy.
                std::vector<uint8_t> header(archive.begin() + static_cast<long>(start),
                                            archive.begin() + static_cast<long>(start + total));
                header[header_crc_at - start] = 0;
                header[header_crc_at - start + 1] = 0;
                if (crc16_arc(header.data(), header.size()) != header_crc)
                    throw std::runtime_error("lzh: header CRC mismatch");
            }
            in.at = start + total;  // past any padding byte
        } else {
            throw std::runtime_error("lzh: header level " + std::to_string(level) + " not handled");
        }

        // Joined only here, since the chain may give the name and the directory in either order.
        member.name = join(directory, member.name);
        in.need(member.packed_size);
        member.packed.assign(archive.begin() + static_cast<long>(in.at),
                             archive.begin() + static_cast<long>(in.at + member.packed_size));
        in.at += member.packed_size;
        members.push_back(std::move(member));
    }
    return members;
}

std::vector<LzhMember> read_lzh_file(const std::string& path) { return read_lzh(read_host_file(path)); }

}  // namespace testkit
