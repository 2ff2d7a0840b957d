// dosfx list, test and extract on archives whose records promise more than
// their packed data holds: they go through the installer's own walk and
// extraction, so they find the same damage the installer finds.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/shell.h"
#include "support/tool_in_dir.h"
#include "testkit/installer_image.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

using support::ToolRun;
using support::dosfx;

// Packed zeros relabelled as 4 GB: a record and a length field that agree,
// and a stream that holds 1,000 bytes.
TEST(DamagedArchive, PackedDataRelabelledLargerIsDamagedNotDecoded) {
    testkit::TempDir dir;
    testkit::InstallerImage image;
    image.entries.clear();
    image.entries.push_back(testkit::entry_for("GOOD.TXT", testkit::text_bytes(5000, 3)));
    testkit::ImageEntry big = testkit::entry_for("BIG.DAT", Bytes(1000, 0));
    ASSERT_LT(big.stream.size(), 40u);
    big.original_size = 0xFFFFFFFFu;
    big.crc16 = 0;  // what 4 GB of zeros would carry
    image.entries.push_back(big);
    testkit::write_host_file(dir.file("SETUP.EXE"), image.bytes());

    const ToolRun test = dosfx(dir, "test SETUP.EXE");
    EXPECT_EQ(test.status, 1) << test.err;
    EXPECT_NE(test.out.find("GOOD.TXT     OK"), std::string::npos) << test.out;
    EXPECT_NE(test.out.find("BIG.DAT      damaged (its packed data ends before its bytes do)"), std::string::npos)
        << test.out;

    const ToolRun extract = dosfx(dir, "extract SETUP.EXE -d out");
    EXPECT_EQ(extract.status, 1) << extract.err;
    EXPECT_NE(extract.out.find("BIG.DAT      damaged"), std::string::npos) << extract.out;
    EXPECT_EQ(testkit::read_host_file(dir.file("out/GOOD.TXT")), testkit::text_bytes(5000, 3));
    // A damaged entry leaves no file behind.
    EXPECT_FALSE(fs::exists(dir.file("out/BIG.DAT")));
}

// A count beyond the entries there are is damage however large it is: the
// walk is unsigned, and the report gives the entries there are.
TEST(DamagedArchive, CountBeyondTheEntriesIsDamageAtAnySize) {
    for (uint16_t count : {4, 0x8000, 0xFFFF}) {
        SCOPED_TRACE(count);
        testkit::TempDir dir;
        testkit::InstallerImage image;
        image.entry_count = count;
        testkit::write_host_file(dir.file("SETUP.EXE"), image.bytes());
        for (const char* command : {"list", "test", "extract -d out"}) {
            const ToolRun run = dosfx(dir, std::string(command) + " SETUP.EXE");
            EXPECT_EQ(run.status, 1) << command;
            EXPECT_NE(run.err.find("archive damaged: the count in its last two bytes is " + std::to_string(count) +
                                   ", but the archive holds " + std::to_string(image.entries.size()) + " entries"),
                      std::string::npos)
                << command << ": " << run.err;
        }
    }
}

}  // namespace
