// The tables people read: what dosfx list and dosfx test print for one
// small installer, compared whole with golden files, so that a change of a
// column, a heading or a verdict shows in review.  The installer holds the
// cases the columns have to carry: text, an empty file (no ratio), a file
// that does not pack, a damaged one, a name with a control byte, and a
// folder with a file in it.

#include <gtest/gtest.h>

#include <string>

#include "support/golden_screen.h"
#include "support/shell.h"
#include "testkit/installer_image.h"

namespace {

using support::quoted;
using support::ToolRun;

// The run as one text: the command, standard output, standard error and
// the exit status.  The installer is named relative to the run's folder,
// so that no temporary path reaches the text.
std::string transcript(const std::string& command, const ToolRun& run) {
    return "$ dosfx " + command + "\n" + run.out + "--- standard error\n" + run.err + "--- exit status " +
           std::to_string(run.status) + "\n";
}

class Tables : public ::testing::Test {
  protected:
    void SetUp() override {
        testkit::InstallerImage image;
        image.entries.push_back(testkit::entry_for("README.TXT", testkit::text_bytes(5000, 1)));
        image.entries.push_back(testkit::entry_for("EMPTY.DAT", {}));
        testkit::ImageEntry noise = testkit::entry_for("NOISE.BIN", testkit::random_bytes(1500, 2));
        noise.file_time = 0xBF7D;  // 23:59:58
        noise.file_date = 0x3A9F;  // 2009-04-31 as stored: shown as it stands
        image.entries.push_back(noise);
        testkit::ImageEntry damaged = testkit::entry_for("DAMAGED.DAT", testkit::text_bytes(300, 3));
        damaged.crc16 ^= 0x0101;
        image.entries.push_back(damaged);
        image.entries.push_back(testkit::entry_for(std::string("BAD\x01NAME"), testkit::text_bytes(10, 4)));
        image.entries.push_back(testkit::folder_entry("DOCS", 1));
        image.entries.push_back(testkit::tree_file_entry("GUIDE.TXT", 1, testkit::text_bytes(700, 5)));
        testkit::write_host_file(dir.file("SAMPLE.EXE"), image.bytes());
    }

    std::string table_of(const std::string& command) {
        return transcript(command, support::run_in(dir.path(), quoted(DOSFX_TOOL) + " " + command));
    }

    testkit::TempDir dir;
};

TEST_F(Tables, ListPrintsItsColumnsAndTotal) { EXPECT_GOLDEN_TEXT("list_table", table_of("list SAMPLE.EXE")); }

TEST_F(Tables, TestPrintsAVerdictForEachEntry) { EXPECT_GOLDEN_TEXT("test_table", table_of("test SAMPLE.EXE")); }

}  // namespace
