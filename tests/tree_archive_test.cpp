// Archives with folders: the walk of folder and file records through the
// whole run on the simulated platform, damage in them, what a reader of the
// flat archive makes of them, and the space they are counted to take.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/archive.h"
#include "installer/dos_name.h"
#include "installer/folder_walk.h"
#include "installer/installer_config.h"
#include "installer/run_installer.h"
#include "installer/space_needed.h"
#include "platform/host/host_platform.h"
#include "platform/sim/sim_platform.h"
#include "support/run_scene.h"
#include "testkit/installer_image.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using testkit::folder_entry;
using testkit::ImageEntry;
using testkit::tree_file_entry;

using testkit::TreeFile;

std::vector<ImageEntry> sample_tree(std::vector<TreeFile>& files) {
    const testkit::SampleTree tree = testkit::sample_tree();
    files = tree.files;
    return tree.entries;
}

// Every file and folder below root, "DOCS/" for a folder.
std::vector<std::string> tree_below(const std::string& root) {
    std::vector<std::string> names;
    if (!fs::exists(root)) return names;
    for (const auto& e : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

class TreeRun : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        support::drain_pending_scan_code();
        support::restore_default_config();
        for (const char* d : {"c", "z"}) fs::create_directories(top.file(d));
        ASSERT_TRUE(host::map_drive('C', top.file("c")));
        ASSERT_TRUE(host::map_drive('Z', top.file("z")));
        sim::set_free_space('C', 64, 65535, 512);
        ASSERT_TRUE(host::select_drive('C'));
        installer_config.overwrite_without_asking = 1;
        support::set_config_text(installer_config.destination, "C:\\GAME");
    }
    void TearDown() override {
        sim::reset();
        support::restore_default_config();
    }

    // Runs the installer of entries with the keys of script.
    RunResult run(const std::vector<ImageEntry>& entries, const std::string& script = "<Enter><Enter><Enter>") {
        testkit::InstallerImage image(installer_config);
        image.entries = entries;
        testkit::write_host_file(top.file("z/INSTALL.EXE"), image.bytes());
        support::push_script(script);
        const RunResult result = run_installer("Z:\\INSTALL.EXE");
        console = sim::take_console_output();
        return result;
    }

    std::string game() const { return top.file("c/GAME"); }

    testkit::TempDir top;
    std::string console;
};

TEST_F(TreeRun, InstallsEveryFolderAndFileWithTheirDates) {
    std::vector<TreeFile> files;
    const std::vector<ImageEntry> entries = sample_tree(files);
    ASSERT_EQ(run(entries), run_installed) << console;
    EXPECT_EQ(tree_below(game()),
              (std::vector<std::string>{"DOCS/", "DOCS/MANUAL.TXT", "DOCS/README.TXT", "EMPTY/", "README.TXT", "SOUND/",
                                        "SOUND/MIDI/", "SOUND/MIDI/EXTRA/", "SOUND/MIDI/EXTRA/SOUND.DAT",
                                        "SOUND/MIDI/INTRO.MID", "SOUND/SOUND.DAT"}));
    for (const TreeFile& f : files) EXPECT_EQ(testkit::read_host_file(game() + "/" + f.path), f.data) << f.path;
    // Each folder and file has its record's date, the folders too once
    // every file is in them.
    std::size_t file_index = 0;
    std::vector<std::string> folders;
    for (const ImageEntry& e : entries) {
        std::string path;
        if (e.reserved[0] == tree_kind_folder) {
            folders.resize(e.reserved[1] - 1);
            folders.push_back(e.name.substr(1));
            for (const std::string& f : folders) path += "/" + f;
        } else {
            path = "/" + files[file_index++].path;
        }
        EXPECT_EQ(support::dos_stamp_of(game() + path), (support::DosStamp{e.file_time, e.file_date})) << path;
    }
}

TEST_F(TreeRun, FoldersThatAreThereAlreadyAreUsedAndAFileInTheWayStopsTheRun) {
    std::vector<TreeFile> files;
    const std::vector<ImageEntry> entries = sample_tree(files);
    fs::create_directories(game() + "/SOUND/MIDI");
    testkit::write_host_file(game() + "/SOUND/MIDI/OLD.TXT", {'o'});
    // A file of a folder that is there is replaced as one of the
    // destination's own is.
    testkit::write_host_file(game() + "/SOUND/MIDI/INTRO.MID", {'o', 'l', 'd'});
    ASSERT_EQ(run(entries), run_installed) << console;
    EXPECT_TRUE(fs::exists(game() + "/SOUND/MIDI/OLD.TXT"));
    EXPECT_TRUE(fs::exists(game() + "/SOUND/MIDI/EXTRA/SOUND.DAT"));
    EXPECT_EQ(testkit::read_host_file(game() + "/SOUND/MIDI/INTRO.MID"), files[4].data);
    EXPECT_EQ(tree_below(game()).size(), 12u) << "a temporary copy was left";

    fs::remove_all(game());
    fs::create_directories(game());
    testkit::write_host_file(game() + "/SOUND", {'f'});
    EXPECT_EQ(run(entries), run_write_failed);
    // The report names the folder with the destination.
    EXPECT_NE(console.find("C:\\GAME\\SOUND\r\n"), std::string::npos) << console;
    EXPECT_FALSE(fs::exists(game() + "/SOUND.DAT"));
    EXPECT_FALSE(fs::exists(game() + "/MIDI"));
}

// A broken folder record takes the files that belong in it with it: they
// are refused, never written into the folder above, and the walk goes on
// with what lies outside it when it does not stop on damage.
TEST_F(TreeRun, DamagedTreeRecordsAreRefusedWithTheFilesOfTheirFolder) {
    struct Case {
        const char* name;
        std::vector<ImageEntry> entries;
        std::vector<std::string> tree;  // below the destination, with stop_on_damage 0
    };
    const Bytes data = testkit::text_bytes(100, 7);
    auto bent = [](ImageEntry e, std::size_t offset, uint8_t value) {
        if (offset < 13)
            e.name[offset] = static_cast<char>(value);
        else
            e.reserved[offset - 27] = value;
        return e;
    };
    ImageEntry with_size = folder_entry("SIZE", 1);
    with_size.original_size = 5;
    const Case cases[] = {
        {"a folder named like a device",
         {folder_entry("CON", 1), tree_file_entry("A.TXT", 1, data), testkit::entry_for("ROOT.TXT", data)},
         {"ROOT.TXT"}},
        {"a folder name with a path in it",
         {folder_entry("..", 1), tree_file_entry("A.TXT", 1, data), testkit::entry_for("ROOT.TXT", data)},
         {"ROOT.TXT"}},
        {"a folder that skips a level",
         {folder_entry("A", 1), folder_entry("C", 3), tree_file_entry("X.TXT", 3, data),
          tree_file_entry("Y.TXT", 1, data)},
         {"A/", "A/Y.TXT"}},
        {"a folder at level 0", {folder_entry("A", 0), tree_file_entry("X.TXT", 1, data)}, {}},
        {"a folder record with a size",
         {with_size, tree_file_entry("X.TXT", 1, data), testkit::entry_for("ROOT.TXT", data)},
         {"ROOT.TXT"}},
        {"a sound folder below a broken one",
         {folder_entry("A", 1), bent(folder_entry("B", 2), 1, '*'), folder_entry("C", 3),
          tree_file_entry("X.TXT", 3, data), tree_file_entry("Y.TXT", 1, data)},
         {"A/", "A/Y.TXT"}},
        {"a file beyond the folders there are", {folder_entry("A", 1), tree_file_entry("X.TXT", 2, data)}, {"A/"}},
        {"a file at level 0", {folder_entry("A", 1), tree_file_entry("X.TXT", 0, data)}, {"A/"}},
        {"a file of an unknown kind", {folder_entry("A", 1), bent(tree_file_entry("X.TXT", 1, data), 27, 3)}, {"A/"}},
        {"a file with a nonzero reserved byte",
         {folder_entry("A", 1), bent(tree_file_entry("X.TXT", 1, data), 30, 1)},
         {"A/"}},
        {"a file named like a device", {folder_entry("A", 1), tree_file_entry("AUX.TXT", 1, data)}, {"A/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint8_t stop : {0, 1}) {
            fs::remove_all(game());
            support::restore_default_config();
            installer_config.overwrite_without_asking = 1;
            installer_config.stop_on_damage = stop;
            support::set_config_text(installer_config.destination, "C:\\GAME");
            EXPECT_EQ(run(c.entries, "<Enter><Enter><Enter>"), run_damaged);
            const std::vector<std::string> tree = tree_below(game());
            if (stop == 0) EXPECT_EQ(tree, c.tree);
            // Stopping early writes a part of what going on writes.
            for (const std::string& name : tree)
                EXPECT_NE(std::find(c.tree.begin(), c.tree.end(), name), c.tree.end()) << name;
        }
    }
}

// The walk as a reader of the flat archive does it, kept as it stood
// before archives had folders: a record that the file cuts short, or
// packed data that runs past the trailer or holds less than its 4-byte
// length, ends the walk as damaged; a name that is no plain DOS name is
// damage, and the walk goes on with the next record unless it stops on
// damage; every other entry is written under its name in the destination.
struct FlatReaderRun {
    bool damaged = false;
    std::vector<std::string> written;
};

FlatReaderRun flat_reader_walk(const Bytes& file, std::size_t first_record, bool stop_on_damage) {
    FlatReaderRun run;
    const uint16_t count = static_cast<uint16_t>(file[file.size() - 2] | file[file.size() - 1] << 8);
    const std::size_t data_end = file.size() - 2;
    std::size_t at = first_record;
    for (uint16_t i = 0; i < count; ++i) {
        ArchiveEntry record;
        if (at + sizeof record > file.size()) {
            run.damaged = true;
            return run;
        }
        std::memcpy(&record, file.data() + at, sizeof record);
        const std::size_t position = at + sizeof record;
        if (position > data_end) {
            run.damaged = true;
            return run;
        }
        if (record.packed_size > data_end - position || record.packed_size < 4) {
            run.damaged = true;
            return run;
        }
        if (!is_plain_dos_name(record.name, sizeof(record.name))) {
            run.damaged = true;
            if (stop_on_damage) return run;
            at = position + record.packed_size;
            continue;
        }
        run.written.push_back(record.name);
        at = position + record.packed_size;
    }
    return run;
}

TEST(FlatReader, ReportsATreeAsDamagedAndWritesNoFileOfAFolder) {
    std::vector<TreeFile> files;
    testkit::InstallerImage image;
    image.entries = sample_tree(files);
    testkit::ImageLayout layout;
    const Bytes bytes = image.bytes(&layout);
    for (bool stop : {false, true}) {
        const FlatReaderRun run = flat_reader_walk(bytes, layout.record_offsets[0], stop);
        EXPECT_TRUE(run.damaged);
        // Only the destination's own file, in front of the first folder.
        EXPECT_EQ(run.written, std::vector<std::string>{"README.TXT"});
    }
    // Files of folders with no folder record in front of them (as if the
    // folder records were lost) are refused one by one, and never written.
    image.entries.erase(
        std::remove_if(image.entries.begin(), image.entries.end(), [](const ImageEntry& e) { return !e.has_data; }),
        image.entries.end());
    const Bytes without_folders = image.bytes(&layout);
    const FlatReaderRun run = flat_reader_walk(without_folders, layout.record_offsets[0], false);
    EXPECT_TRUE(run.damaged);
    EXPECT_EQ(run.written, std::vector<std::string>{"README.TXT"});
}

// The flat reader and the walk agree on every flat archive.
TEST(FlatReader, AgreesWithTheWalkOnAFlatArchive) {
    testkit::InstallerImage image;
    image.entries = {testkit::entry_for("A.TXT", testkit::text_bytes(50, 1)), testkit::entry_for("CON", {}),
                     testkit::entry_for("B.TXT", {})};
    testkit::ImageLayout layout;
    const Bytes bytes = image.bytes(&layout);
    const FlatReaderRun run = flat_reader_walk(bytes, layout.record_offsets[0], false);
    EXPECT_TRUE(run.damaged);
    EXPECT_EQ(run.written, (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

TEST_F(TreeRun, SpaceIsCountedOnTheDrivesClustersForAnAutomaticRequirement) {
    std::vector<TreeFile> files;
    const std::vector<ImageEntry> entries = sample_tree(files);
    // need(c): the margin, each file rounded up to c, a cluster for each
    // folder, and 32 bytes for each of the 7 files and folders in folders,
    // rounded up to c.
    auto need = [&](uint32_t c) {
        uint32_t total = space_margin + 5 * c + round_to_cluster(7 * 32, c);
        for (const TreeFile& f : files) total += round_to_cluster(static_cast<uint32_t>(f.data.size()), c);
        return total;
    };
    EXPECT_EQ(need(4096), 16384u + 4096 * (7 + 5 + 1));
    EXPECT_EQ(need(512), 16384u + 512 * (2 + 3 + 10 + 6 + 2 + 1) + 512 * 5 + 512);

    struct Case {
        const char* name;
        int32_t required;
        uint8_t mark;
        uint16_t sectors_per_cluster;
        uint32_t free_bytes;
        RunResult result;
    };
    const Case cases[] = {
        {"automatic, 16 KB clusters, room for need(4,096) only", static_cast<int32_t>(need(4096)), 0, 32,
         need(4096) + 16384, run_cancelled},
        {"automatic, 16 KB clusters, room for need(16,384)", static_cast<int32_t>(need(4096)), 0, 32, need(16384),
         run_installed},
        {"automatic, 512-byte clusters, less room than the stored figure", static_cast<int32_t>(need(4096)), 0, 1,
         need(512) + 512, run_installed},
        {"the same figure marked fixed keeps its meaning", static_cast<int32_t>(need(4096)), 1, 32, need(4096) + 16384,
         run_installed},
        {"a fixed figure of one byte more", static_cast<int32_t>(need(4096)) + 1, 0, 32, need(4096) + 16384,
         run_installed},
        {"a fixed figure refuses as it stands", static_cast<int32_t>(need(4096)) + 1, 0, 1, need(4096), run_cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game());
        support::restore_default_config();
        installer_config.overwrite_without_asking = 1;
        support::set_config_text(installer_config.destination, "C:\\GAME");
        installer_config.required_bytes = c.required;
        installer_config.unused[fixed_requirement_mark] = c.mark;
        const uint32_t cluster = c.sectors_per_cluster * 512u;
        sim::set_free_space('C', c.sectors_per_cluster, static_cast<uint16_t>(c.free_bytes / cluster), 512);
        // A refused drive brings the message; Esc leaves.
        const RunResult result =
            run(entries, c.result == run_installed ? "<Enter><Enter><Enter>" : "<Enter><Enter><Enter><Esc>");
        EXPECT_EQ(result, c.result);
    }
}

// Without folders too: 40 files of 100 bytes take 40 clusters, 640 KB
// on a drive of 16 KB clusters, though the stored figure counts 160 KB.
TEST_F(TreeRun, AFlatArchiveCountsItsSpaceOnTheDrivesClustersToo) {
    std::vector<ImageEntry> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back(testkit::entry_for("F" + std::to_string(i) + ".DAT", testkit::text_bytes(100, i)));
    installer_config.required_bytes = static_cast<int32_t>(space_margin + 40 * 4096);
    sim::set_free_space('C', 32, 12, 512);  // 196,608 bytes
    EXPECT_EQ(run(entries, "<Enter><Enter><Enter><Esc>"), run_cancelled);
    EXPECT_FALSE(fs::exists(game() + "/F0.DAT"));
    sim::set_free_space('C', 32, 41, 512);  // 671,744 bytes: 16,384 + 40 x 16,384
    EXPECT_EQ(run(entries), run_installed) << console;
}

TEST_F(TreeRun, TheLongestPathOfATreeLimitsTheDestination) {
    std::vector<ImageEntry> entries = {folder_entry("ABCDEFGH.IJK", 1), folder_entry("LMNOPQRS.TUV", 2),
                                       tree_file_entry("WXYZ0123.456", 2, testkit::text_bytes(10, 1))};
    // 38 characters below the destination: 42 of destination fit.
    const std::string fits = "C:\\" + std::string(8, 'D') + "\\" + std::string(8, 'D') + "\\" + std::string(8, 'D') +
                             "\\" + std::string(8, 'D') + "\\" + std::string(3, 'D');
    ASSERT_EQ(fits.size() + 1 + 38, 81u);
    support::set_config_text(installer_config.destination, fits + "E");
    EXPECT_EQ(run(entries, "<Enter><Enter><Enter><Esc>"), run_cancelled);
    EXPECT_EQ(tree_below(top.file("c")), std::vector<std::string>{});
    support::restore_default_config();
    installer_config.overwrite_without_asking = 1;
    support::set_config_text(installer_config.destination, fits);
    EXPECT_EQ(run(entries), run_installed) << console;
    EXPECT_TRUE(
        fs::exists(top.file("c/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDD/ABCDEFGH.IJK/LMNOPQRS.TUV/WXYZ0123.456")));
}

}  // namespace
