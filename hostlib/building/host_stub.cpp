#include "hostlib/building/host_stub.h"

#include <cstring>

#include "installer/installer_config.h"

namespace dosfx {

namespace {

constexpr std::size_t header_size = 32;
constexpr char notice[] =
    "This file holds dosfx's placeholder instead of the DOS installer program.\r\n"
    "Its files can be unpacked with dosfx extract, or installed with dosfx run.\r\n$";

void put16(std::vector<uint8_t>& image, std::size_t at, uint16_t value) {
    image[at] = static_cast<uint8_t>(value);
    image[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::vector<uint8_t> placeholder_program_image() {
    // push cs; pop ds; mov dx, notice; mov ah, 9; int 21h; mov ax, 4C01h; int 21h
    const uint8_t code[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
    static_assert(sizeof code == 0x0E, "the notice follows the code");

    // The pieces are laid out by offset: the header, the code, the notice,
    // and from the next paragraph on the installer's fixed data.
    const std::size_t notice_at = header_size + sizeof code;
    const std::size_t data_at = (notice_at + std::strlen(notice) + 15) / 16 * 16;
    std::vector<uint8_t> image(data_at + sizeof installer_image_data, 0);
    std::memcpy(image.data() + header_size, code, sizeof code);
    std::memcpy(image.data() + notice_at, notice, std::strlen(notice));
    std::memcpy(image.data() + data_at, &installer_image_data, sizeof installer_image_data);

    const std::size_t size = image.size();
    const std::size_t load_paragraphs = (size - header_size + 15) / 16;
    image[0] = 'M';
    image[1] = 'Z';
    put16(image, 2, static_cast<uint16_t>(size % 512));          // bytes in the last page
    put16(image, 4, static_cast<uint16_t>((size + 511) / 512));  // pages
    put16(image, 6, 0);                                          // relocations
    put16(image, 8, header_size / 16);                           // header paragraphs
    put16(image, 10, 0x11);                                      // extra paragraphs: the stack
    put16(image, 12, 0x11);
    put16(image, 14, static_cast<uint16_t>(load_paragraphs));  // SS
    put16(image, 16, 0x100);                                   // SP
    put16(image, 18, 0);                                       // checksum
    put16(image, 20, 0);                                       // IP
    put16(image, 22, 0);                                       // CS
    put16(image, 24, 0x1C);                                    // relocation table
    put16(image, 26, 0);                                       // overlay
    return image;
}

}  // namespace dosfx
