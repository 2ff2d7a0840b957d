// The archive writer of dosfx build (hostlib/building/archive_writer):
// each entry that is not a folder is handed over, in order and once, when
// its record and packed data are in the file whole, so that the check of
// the written installer can read it back while the packing goes on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/building/archive_writer.h"
#include "installer/folder_walk.h"
#include "testkit/installer_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_at(int fd, uint64_t offset, std::size_t size) {
    Bytes bytes(size);
    const ssize_t n = ::pread(fd, bytes.data(), size, static_cast<off_t>(offset));
    bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return bytes;
}

TEST(ArchiveWriter, HandsEachEntryOverOnceItsBytesAreInTheFile) {
    testkit::TempDir dir;
    // Small entries that stay in the writer's buffer for a while, an empty
    // one, a folder (never handed over) and entries of some 200 KB after
    // which the buffer is written out.
    struct Sample {
        std::string name;
        Bytes data;
        bool folder = false;
    };
    const std::vector<Sample> samples = {
        {"A.TXT", testkit::text_bytes(3000, 1)},        {"EMPTY.DAT", {}},
        {"B.TXT", testkit::text_bytes(200, 2)},         {"SUB", {}, true},
        {"BIG.BIN", testkit::random_bytes(200000, 3)},  {"C.TXT", testkit::text_bytes(5000, 4)},
        {"BIG2.BIN", testkit::random_bytes(150000, 5)}, {"D.TXT", testkit::text_bytes(10, 6)},
    };
    const std::size_t first_large = 4;
    std::vector<dosfx::ArchiveInput> inputs;
    for (const Sample& s : samples) {
        dosfx::ArchiveInput input;
        input.path = dir.file(s.name);
        input.dos_name = s.name;
        if (s.folder) {
            input.tree_kind = tree_kind_folder;
            input.level = 1;
        } else {
            testkit::write_host_file(input.path, s.data);
        }
        inputs.push_back(input);
    }
    const std::string out = dir.file("OUT.EXE");
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    const Bytes image(1000, 0xAA);
    const uint8_t header[12] = {1, 'V', 'Q', 'X', 1};

    struct Handed {
        std::size_t index;
        Bytes bytes;         // the entry's length field and stream when it was handed over
        uint64_t file_size;  // the file's then
    };
    std::vector<Handed> handed;
    const dosfx::ArchiveWriteResult result =
        dosfx::write_archive(fd, image, header, inputs, lh5::Level::fast, {}, [&](const dosfx::ArchiveInput& entry) {
            handed.push_back({static_cast<std::size_t>(&entry - inputs.data()),
                              bytes_at(fd, entry.data_offset, entry.packed_size),
                              static_cast<uint64_t>(::lseek(fd, 0, SEEK_END))});
        });
    ASSERT_EQ(result.error, "");

    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (!samples[i].folder) expected.push_back(i);
    ASSERT_EQ(handed.size(), expected.size());
    for (std::size_t k = 0; k < handed.size(); ++k) {
        const std::size_t i = handed[k].index;
        SCOPED_TRACE(samples[i].name);
        EXPECT_EQ(i, expected[k]);
        const dosfx::ArchiveInput& entry = inputs[i];
        EXPECT_EQ(entry.size, samples[i].data.size());
        EXPECT_EQ(handed[k].bytes, bytes_at(fd, entry.data_offset, entry.packed_size));
        ASSERT_GE(handed[k].bytes.size(), 4u);
        const uint32_t length = handed[k].bytes[0] | handed[k].bytes[1] << 8 | handed[k].bytes[2] << 16 |
                                static_cast<uint32_t>(handed[k].bytes[3]) << 24;
        EXPECT_EQ(length, samples[i].data.size());
        // The entries up to the first large one are handed over as soon as
        // it is written, before the packing of the rest.
        if (i <= first_large) EXPECT_LT(handed[k].file_size, result.installer_size);
    }
    ::close(fd);
}

}  // namespace
