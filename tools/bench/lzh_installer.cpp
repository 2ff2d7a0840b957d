// lzh_installer OUT IN.LZH
//
// Makes an installer file of the -lh5- members of an .lzh archive, their
// streams as the archiver wrote them, behind the test program image: so
// that dosfx and another LHA tool can be timed on the very same streams.
#include <cstdio>
#include <exception>

#include "testkit/installer_image.h"
#include "testkit/lzh_reader.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lzh_installer OUT IN.LZH\n");
        return 2;
    }
    try {
        testkit::InstallerImage image;
        for (testkit::LzhMember& member : testkit::read_lzh_file(argv[2])) {
            if (member.method != "-lh5-") {
                std::fprintf(stderr, "lzh_installer: %s: %s, not -lh5-\n", member.name.c_str(), member.method.c_str());
                return 1;
            }
            testkit::ImageEntry entry;
            entry.name = member.name;
            for (char& c : entry.name)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            entry.original_size = member.original_size;
            entry.crc16 = member.crc16;
            entry.file_time = member.dos_time;
            entry.file_date = member.dos_date;
            entry.stream = std::move(member.packed);
            image.entries.push_back(std::move(entry));
        }
        testkit::write_host_file(argv[1], image.bytes());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lzh_installer: %s\n", e.what());
        return 1;
    }
    return 0;
}
