// keys_com OUT [KEY...]
//
// Writes KEYS.COM (support/keys_com.h) that types the given keys, each a
// BIOS key word in hex, scan code high and character low (1C0D is Enter),
// for runs of the installer in an emulator.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "testkit/installer_image.h"
#include "testkit/keys_com.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: keys_com OUT [KEY...]\n");
        return 2;
    }
    std::vector<testkit::DosKey> keys;
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const unsigned long word = std::strtoul(argv[i], &end, 16);
        if (*argv[i] == '\0' || *end != '\0' || word > 0xFFFE) {
            std::fprintf(stderr, "keys_com: %s: not a key word of four hex digits below FFFF\n", argv[i]);
            return 2;
        }
        keys.push_back({static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
    }
    try {
        testkit::write_host_file(argv[1], testkit::keys_com(keys));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keys_com: %s\n", e.what());
        return 1;
    }
    return 0;
}
