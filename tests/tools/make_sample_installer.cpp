// make_sample_installer OUT FILE...
//
// Makes an installer file from streams that another archiver wrote, for
// tests that check the installer against them: the files are packed by
// jlha (Debian's jlha-utils),
// their -lh5- streams lifted out of the .lzh archive and appended, with
// their records, behind a placeholder program image.  A file that jlha
// stores unpacked is packed by the test encoder instead.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/installer_image.h"
#include "testkit/lzh_reader.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_sample_installer OUT FILE...\n");
        return 2;
    }
    try {
        testkit::TempDir work;
        std::string command = "cd '" + work.path() + "' && jlha a0 sample.lzh";
        std::vector<fs::path> files;
        for (int i = 2; i < argc; ++i) {
            fs::path source = fs::absolute(argv[i]);
            fs::copy_file(source, work.file(source.filename().string()));
            files.push_back(source);
            command += " '" + source.filename().string() + "'";
        }
        command += " >/dev/null 2>&1";
        // jlha's exit status says nothing; the archive it leaves is checked
        // by reading it back.
        std::system(command.c_str());
        std::vector<testkit::LzhMember> members = testkit::read_lzh_file(work.file("sample.lzh"));

        testkit::InstallerImage image;
        for (const fs::path& source : files) {
            std::vector<uint8_t> data = testkit::read_host_file(source.string());
            std::string name = source.filename().string();
            const testkit::LzhMember* member = nullptr;
            for (const testkit::LzhMember& m : members)
                if (m.name == name) member = &m;
            std::string dos_name;
            for (char c : name) dos_name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            testkit::ImageEntry entry = member != nullptr && member->method == "-lh5-"
                                            ? testkit::entry_for(dos_name, data, member->packed)
                                            : testkit::entry_for(dos_name, data);
            if (member != nullptr) {
                entry.file_time = member->dos_time;
                entry.file_date = member->dos_date;
            }
            image.entries.push_back(entry);
        }
        testkit::write_host_file(argv[1], image.bytes());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample_installer: %s\n", e.what());
        return 1;
    }
    return 0;
}
