// The host file services behind platform.h, through the simulated backend:
// DOS paths on mapped drives, handles, stamps, free space, memory, console
// and screen cells.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/common/dos_path.h"
#include "platform/host/common/host_common.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"

namespace fs = std::filesystem;

namespace {

void write_host_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string read_host_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

std::string read_all(FileHandle handle) {
    std::string content;
    char buffer[64];
    while (uint16_t got = read_bytes(handle, buffer, sizeof buffer)) content.append(buffer, got);
    return content;
}

// A scratch tree: drives C: and D: mapped onto c/ and d/, and outside/
// beside them, which no DOS path may reach.
class PlatformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        std::string pattern = (fs::temp_directory_path() / "dosfx_platform_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        top = pattern;
        c = top / "c";
        d = top / "d";
        outside = top / "outside";
        fs::create_directories(c / "GAMES");
        fs::create_directories(d / "WORK");
        fs::create_directories(outside);
        write_host_file(c / "GAMES" / "readme.txt", "read me");
        ASSERT_TRUE(host::map_drive('C', c.string()));
        ASSERT_TRUE(host::map_drive('d', d.string()));  // either case names the letter
    }
    void TearDown() override {
        sim::reset();
        std::error_code ignored;
        fs::remove_all(top, ignored);
    }

    fs::path top, c, d, outside;
};

// --- path translation, without the disk --------------------------------------

TEST(PlatformDosPath, TranslatesAgainstTheDrivesAndTheirCurrentDirectories) {
    using host::detail::NameChain;
    std::array<NameChain, host::detail::drive_count> current{};
    current[2] = {"GAMES", "DOOM"};
    current[3] = {"WORK"};
    struct Case {
        const char* path;
        int drive;
        NameChain names;
        bool trailing;
    };
    const Case cases[] = {
        {"C:\\A\\B", 2, {"A", "B"}, false},
        {"c:\\a", 2, {"a"}, false},                             // names keep their case
        {"FILE.TXT", 2, {"GAMES", "DOOM", "FILE.TXT"}, false},  // current drive, its directory
        {"\\FILE", 2, {"FILE"}, false},
        {"D:FILE", 3, {"WORK", "FILE"}, false},  // D:'s own current directory
        {"D:\\FILE", 3, {"FILE"}, false},
        {"A:X", 0, {"X"}, false},
        {"..\\X", 2, {"GAMES", "X"}, false},
        {"..\\..\\..\\..\\X", 2, {"X"}, false},  // ".." stays at the root
        {"C:\\..\\..\\X", 2, {"X"}, false},
        {"C:\\A\\..", 2, {}, false},
        {".\\A\\.\\B", 2, {"GAMES", "DOOM", "A", "B"}, false},
        {"C:/A/B", 2, {"A", "B"}, false},       // forward slashes too
        {"C:\\A\\\\B\\", 2, {"A", "B"}, true},  // doubled separators count once
        {"C:\\", 2, {}, false},
        {"\\", 2, {}, false},
        {".", 2, {"GAMES", "DOOM"}, false},
        {"Z:\\PV-LITE", 25, {"PV-LITE"}, false},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.path);
        const auto location = host::detail::translate_dos_path(expected.path, 2, current);
        ASSERT_TRUE(location.has_value());
        EXPECT_EQ(location->drive, expected.drive);
        EXPECT_EQ(location->names, expected.names);
        EXPECT_EQ(location->trailing_separator, expected.trailing);
    }
    for (const char* invalid :
         {"", "C:", "d:", "1:\\X", "@:\\X", "C:\\A*B", "C:\\A?", "C:\\A:B", "C:\\A\x01", "C:\\\"Q\"", "C:\\A|B"}) {
        SCOPED_TRACE(invalid);
        EXPECT_FALSE(host::detail::translate_dos_path(invalid, 2, current).has_value());
    }
}

// --- path translation on the disk -------------------------------------------

TEST_F(PlatformTest, HostPathFollowsDrivesCurrentDirectoriesAndCaseBlindNames) {
    fs::create_directories(c / "Mixed");
    const std::string C = c.string(), D = d.string();
    struct Case {
        const char* dos;
        std::string host;
    };
    const Case before[] = {
        {"C:\\GAMES\\README.TXT", C + "/GAMES/readme.txt"},  // the name as on disk
        {"c:\\games\\Readme.Txt", C + "/GAMES/readme.txt"},
        {"C:\\MIXED\\NEW.TXT", C + "/Mixed/NEW.TXT"},  // beyond what exists: as given
        {"C:\\NOPE\\DEEPER\\X", C + "/NOPE/DEEPER/X"},
        {"C:\\..\\..\\GAMES", C + "/GAMES"},
        {"C:\\", C},
        {"README.TXT", C + "/README.TXT"},  // C: current, at its root
        {"D:\\WORK", D + "/WORK"},
        {"A:\\X", ""},  // A: and B: unmapped
        {"B:X", ""},
        {"Q:\\X", ""},
        {"", ""},
    };
    for (const Case& expected : before) {
        SCOPED_TRACE(expected.dos);
        EXPECT_EQ(host::host_path_of(expected.dos), expected.host);
    }

    ASSERT_TRUE(change_directory("C:\\GAMES"));
    ASSERT_TRUE(change_directory("d:work"));  // relative to D:'s root; C: stays current
    EXPECT_EQ(get_current_drive(), 2);
    const Case after[] = {
        {"README.TXT", C + "/GAMES/readme.txt"},
        {"..\\X", C + "/X"},
        {"..\\..\\..\\X", C + "/X"},
        {"\\X", C + "/X"},
        {"D:X", D + "/WORK/X"},
        {"D:..\\X", D + "/X"},
    };
    for (const Case& expected : after) {
        SCOPED_TRACE(expected.dos);
        EXPECT_EQ(host::host_path_of(expected.dos), expected.host);
    }

    set_current_drive(3);
    EXPECT_EQ(get_current_drive(), 3);
    EXPECT_EQ(host::host_path_of("X"), D + "/WORK/X");
    EXPECT_EQ(host::host_path_of("C:X"), C + "/GAMES/X");  // each drive keeps its own
    ASSERT_TRUE(change_directory("\\"));
    EXPECT_EQ(host::host_path_of("X"), D + "/X");
    EXPECT_EQ(host::host_path_of("C:X"), C + "/GAMES/X");
}

TEST_F(PlatformTest, LookupPrefersTheExactNameAndCreatesUnderTheNameAsGiven) {
    write_host_file(c / "GAMES" / "README.TXT", "upper");
    FileHandle handle = open_file("C:\\GAMES\\README.TXT");
    ASSERT_NE(handle, no_handle);
    EXPECT_EQ(read_all(handle), "upper");
    close_file(handle);
    handle = open_file("C:\\GAMES\\readme.txt");
    EXPECT_EQ(read_all(handle), "read me");
    close_file(handle);
    fs::remove(c / "GAMES" / "README.TXT");

    // An existing file is found case-blind and cut, not joined by a twin.
    handle = create_file("C:\\GAMES\\README.TXT");
    ASSERT_NE(handle, no_handle);
    EXPECT_EQ(write_bytes(handle, "new", 3), 3);
    close_file(handle);
    EXPECT_EQ(names_in(c / "GAMES"), std::set<std::string>{"readme.txt"});
    EXPECT_EQ(read_host_file(c / "GAMES" / "readme.txt"), "new");

    handle = create_file("C:\\games\\NewFile.Txt");
    ASSERT_NE(handle, no_handle);
    close_file(handle);
    ASSERT_TRUE(make_directory("c:\\games\\SUB"));
    EXPECT_EQ(names_in(c / "GAMES"), (std::set<std::string>{"readme.txt", "NewFile.Txt", "SUB"}));
}

TEST_F(PlatformTest, LinksLeadingOutsideTheDriveAreAbsent) {
    write_host_file(outside / "secret.txt", "secret");
    fs::create_directory_symlink(outside, c / "OUT");
    fs::create_symlink(outside / "secret.txt", c / "SECRET.TXT");
    fs::create_symlink(outside / "nothing", c / "DANGLING");
    fs::create_directory_symlink("..", c / "UP");        // relative: c/.. is the scratch top
    fs::create_directory_symlink("GAMES", c / "INNER");  // stays inside: followed
    // A sibling whose name merely starts with the root's is outside too.
    fs::create_directories(top / "c-sibling");
    fs::create_directory_symlink(top / "c-sibling", c / "NEAR");

    for (const char* path : {"C:\\OUT", "C:\\OUT\\SECRET.TXT", "C:\\SECRET.TXT", "C:\\DANGLING", "C:\\UP",
                             "C:\\UP\\OUTSIDE\\SECRET.TXT", "C:\\out\\secret.txt", "C:\\NEAR"}) {
        SCOPED_TRACE(path);
        uint16_t attributes = 0;
        EXPECT_FALSE(get_file_attributes(path, &attributes));
        EXPECT_EQ(open_file(path), no_handle);
        EXPECT_EQ(create_file(path), no_handle);
        EXPECT_FALSE(make_directory(path));
        EXPECT_FALSE(change_directory(path));
        EXPECT_EQ(host::host_path_of(path), "");
    }
    for (const char* path : {"C:\\OUT\\NEW.TXT", "C:\\UP\\NEW.TXT", "C:\\NEAR\\NEW.TXT"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(create_file(path), no_handle);
        EXPECT_FALSE(make_directory(path));
    }
    EXPECT_EQ(names_in(outside), std::set<std::string>{"secret.txt"});
    EXPECT_EQ(read_host_file(outside / "secret.txt"), "secret");
    EXPECT_EQ(names_in(top), (std::set<std::string>{"c", "c-sibling", "d", "outside"}));
    EXPECT_TRUE(fs::is_empty(top / "c-sibling"));
    EXPECT_EQ(host::host_path_of("C:\\"), c.string());  // the drive still works

    const FileHandle handle = open_file("C:\\INNER\\README.TXT");
    ASSERT_NE(handle, no_handle);
    EXPECT_EQ(read_all(handle), "read me");
    close_file(handle);
    EXPECT_TRUE(change_directory("C:\\INNER"));
    EXPECT_EQ(host::host_path_of("README.TXT"), c.string() + "/INNER/readme.txt");
}

TEST_F(PlatformTest, UnmappedDrivesFailEveryService) {
    for (const char* path : {"A:\\X", "B:\\", "Q:\\X", "A:X"}) {
        SCOPED_TRACE(path);
        uint16_t attributes = 0;
        EXPECT_FALSE(get_file_attributes(path, &attributes));
        EXPECT_EQ(open_file(path), no_handle);
        EXPECT_EQ(create_file(path), no_handle);
        EXPECT_FALSE(make_directory(path));
        EXPECT_FALSE(change_directory(path));
    }
    DiskFreeSpace space{};
    for (uint8_t drive : {1, 2, 17, 27, 255}) {  // A:, B:, Q:, beyond Z:
        SCOPED_TRACE(static_cast<int>(drive));
        EXPECT_FALSE(get_disk_free_space(drive, &space));
    }
    for (uint8_t drive : {0, 1, 16, 26, 200}) {
        set_current_drive(drive);
        EXPECT_EQ(get_current_drive(), 2);  // an invalid drive changes nothing
    }
    EXPECT_FALSE(host::select_drive('A'));
    EXPECT_FALSE(host::select_drive('1'));
    EXPECT_TRUE(host::select_drive('d'));
    EXPECT_EQ(get_current_drive(), 3);

    EXPECT_FALSE(host::map_drive('E', (top / "missing").string()));
    EXPECT_FALSE(host::map_drive('F', (c / "GAMES" / "readme.txt").string()));
    EXPECT_FALSE(host::map_drive('1', c.string()));

    sim::reset();  // unmaps everything, C: current again
    EXPECT_EQ(get_current_drive(), 2);
    EXPECT_EQ(open_file("C:\\GAMES\\README.TXT"), no_handle);
    EXPECT_EQ(open_file("GAMES\\README.TXT"), no_handle);
    EXPECT_FALSE(get_disk_free_space(0, &space));
}

// --- directories and attributes ----------------------------------------------

TEST_F(PlatformTest, DirectoriesAndAttributes) {
    uint16_t attributes = 0;
    ASSERT_TRUE(get_file_attributes("C:\\GAMES", &attributes));
    EXPECT_EQ(attributes & attribute_directory, attribute_directory);
    ASSERT_TRUE(get_file_attributes("C:\\GAMES\\", &attributes));
    EXPECT_EQ(attributes & attribute_directory, attribute_directory);
    ASSERT_TRUE(get_file_attributes("C:\\", &attributes));
    EXPECT_EQ(attributes & attribute_directory, attribute_directory);
    ASSERT_TRUE(get_file_attributes("c:\\games\\readme.TXT", &attributes));
    EXPECT_EQ(attributes & attribute_directory, 0);
    EXPECT_EQ(attributes & 0x01, 0);  // writable
    fs::permissions(c / "GAMES" / "readme.txt", fs::perms::owner_write, fs::perm_options::remove);
    ASSERT_TRUE(get_file_attributes("C:\\GAMES\\README.TXT", &attributes));
    EXPECT_EQ(attributes & 0x01, 0x01);
    EXPECT_FALSE(get_file_attributes("C:\\GAMES\\README.TXT\\", &attributes));
    EXPECT_FALSE(get_file_attributes("C:\\GAMES\\MISSING", &attributes));
    EXPECT_FALSE(get_file_attributes("C:\\MISSING\\README.TXT", &attributes));
    EXPECT_FALSE(get_file_attributes("C:\\GAMES\\README.TXT\\X", &attributes));  // a file is no directory
    EXPECT_FALSE(get_file_attributes("", &attributes));

    EXPECT_TRUE(make_directory("C:\\PV-LITE"));
    EXPECT_TRUE(fs::is_directory(c / "PV-LITE"));
    EXPECT_FALSE(make_directory("C:\\PV-LITE"));            // exists
    EXPECT_FALSE(make_directory("C:\\pv-lite"));            // exists, in another case
    EXPECT_FALSE(make_directory("C:\\GAMES\\README.TXT"));  // a file of that name
    EXPECT_FALSE(make_directory("C:\\A\\B"));               // no parent
    EXPECT_FALSE(fs::exists(c / "A"));
    EXPECT_FALSE(make_directory("C:\\"));
    EXPECT_FALSE(make_directory(""));
    EXPECT_TRUE(make_directory("C:\\PV-LITE\\SUB\\"));
    EXPECT_TRUE(fs::is_directory(c / "PV-LITE" / "SUB"));

    EXPECT_FALSE(change_directory("C:\\GAMES\\README.TXT"));
    EXPECT_FALSE(change_directory("C:\\NOWHERE"));
    EXPECT_TRUE(change_directory("C:\\PV-LITE"));
    EXPECT_TRUE(make_directory("NEXT"));  // relative to the new current directory
    EXPECT_TRUE(fs::is_directory(c / "PV-LITE" / "NEXT"));
    EXPECT_TRUE(change_directory(".."));
    EXPECT_EQ(host::host_path_of("X"), c.string() + "/X");
}

// 41h and 56h as DOS does them: a name is removed or moved, never what a
// link names; a directory, a read-only file, another drive, a name that is
// taken and a write-protected drive are refused.
TEST_F(PlatformTest, DeleteAndRenameFollowDos) {
    write_host_file(c / "GAMES" / "NEW.TMP", "new");
    fs::create_symlink(c / "GAMES" / "readme.txt", c / "GAMES" / "LINK.TXT");
    EXPECT_FALSE(rename_file("C:\\GAMES\\NEW.TMP", "C:\\GAMES\\README.TXT"));  // taken, in another case
    EXPECT_FALSE(rename_file("C:\\GAMES\\NEW.TMP", "D:\\WORK\\NEW.TMP"));      // another drive
    EXPECT_FALSE(rename_file("C:\\GAMES", "C:\\PLAY"));                        // a directory
    EXPECT_FALSE(rename_file("C:\\GAMES\\MISSING", "C:\\GAMES\\X"));
    EXPECT_FALSE(delete_file("C:\\GAMES"));
    EXPECT_FALSE(delete_file("C:\\GAMES\\MISSING"));
    fs::permissions(c / "GAMES" / "readme.txt", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_FALSE(delete_file("C:\\GAMES\\README.TXT"));  // read-only
    fs::permissions(c / "GAMES" / "readme.txt", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(delete_file("C:\\GAMES\\LINK.TXT"));  // the link goes, the file it names stays
    EXPECT_EQ(read_host_file(c / "GAMES" / "readme.txt"), "read me");
    EXPECT_TRUE(delete_file("c:\\games\\README.TXT"));
    EXPECT_TRUE(rename_file("C:\\GAMES\\NEW.TMP", "C:\\GAMES\\README.TXT"));
    EXPECT_EQ(names_in(c / "GAMES"), (std::set<std::string>{"README.TXT"}));
    EXPECT_EQ(read_host_file(c / "GAMES" / "README.TXT"), "new");
    ASSERT_TRUE(host::protect_drive('C'));
    EXPECT_FALSE(delete_file("C:\\GAMES\\README.TXT"));
    EXPECT_FALSE(rename_file("C:\\GAMES\\README.TXT", "C:\\GAMES\\OTHER.TXT"));
    EXPECT_EQ(names_in(c / "GAMES"), (std::set<std::string>{"README.TXT"}));
}

// --- handles --------------------------------------------------------------------

TEST_F(PlatformTest, ReadWriteAndSeekFollowDos) {
    const FileHandle handle = create_file("C:\\DATA.BIN");
    ASSERT_NE(handle, no_handle);
    EXPECT_GE(handle, 5);  // 0 to 4 are the standard devices
    EXPECT_EQ(write_bytes(handle, "hello world", 11), 11);

    struct Step {
        int32_t offset;
        SeekOrigin origin;
        uint32_t position;      // seek_failed: refused, the pointer stays
        const char* then_read;  // the next 5 bytes from there
    };
    const Step steps[] = {
        {0, SeekOrigin::start, 0, "hello"},
        {1, SeekOrigin::current, 6, "world"},
        {-5, SeekOrigin::end, 6, "world"},
        {0, SeekOrigin::end, 11, ""},
        {-3, SeekOrigin::current, 8, "rld"},
        {-1, SeekOrigin::start, seek_failed, ""},  // still at the end: nothing to read
        {-12, SeekOrigin::end, seek_failed, ""},
        {-100, SeekOrigin::current, seek_failed, ""},
        {20, SeekOrigin::start, 20, ""},  // beyond the end is allowed
        {-15, SeekOrigin::current, 5, " worl"},
        {0, SeekOrigin::current, 10, "d"},
        {0x7FFFFFFF, SeekOrigin::start, 0x7FFFFFFF, ""},
        {0x7FFFFFFF, SeekOrigin::current, 0xFFFFFFFE, ""},  // the largest answer there is
        {1, SeekOrigin::current, seek_failed, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.offset);
        EXPECT_EQ(seek_file(handle, step.offset, step.origin), step.position);
        char buffer[5] = {};
        const uint16_t got = read_bytes(handle, buffer, 5);
        EXPECT_EQ(std::string(buffer, got), step.then_read);
    }
    // A write of 0 bytes cuts the file at the pointer, as in DOS.
    EXPECT_EQ(seek_file(handle, 5, SeekOrigin::start), 5u);
    EXPECT_EQ(write_bytes(handle, "", 0), 0);
    close_file(handle);
    EXPECT_EQ(read_host_file(c / "DATA.BIN"), "hello");

    // create_file empties an existing file; open_file is read-only.
    const FileHandle again = create_file("C:\\DATA.BIN");
    EXPECT_EQ(fs::file_size(c / "DATA.BIN"), 0u);
    close_file(again);
    write_host_file(c / "DATA.BIN", "abc");
    const FileHandle reading = open_file("c:\\data.bin");
    ASSERT_NE(reading, no_handle);
    EXPECT_EQ(write_bytes(reading, "xyz", 3), 0);
    EXPECT_EQ(read_all(reading), "abc");
    close_file(reading);
    EXPECT_EQ(read_host_file(c / "DATA.BIN"), "abc");

    // Closed, foreign and standard handles do nothing.
    char byte = 0;
    for (FileHandle bad : {reading, no_handle, FileHandle{0}, FileHandle{4}, FileHandle{300}}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(read_bytes(bad, &byte, 1), 0);
        EXPECT_EQ(write_bytes(bad, "x", 1), 0);
        EXPECT_EQ(seek_file(bad, 0, SeekOrigin::start), seek_failed);
        EXPECT_FALSE(set_file_stamp(bad, 0, 0x21));
        close_file(bad);
    }
}

// A file opened for reading gives the bytes at DOS's pointer wherever it
// is moved: within what was read ahead, across its end, back before it,
// beyond the end of the file, and in reads longer than any piece.
TEST_F(PlatformTest, ReadsAfterSeeksGiveTheBytesThere) {
    std::string content(100000, 0);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
    write_host_file(c / "BIG.BIN", content);
    const FileHandle handle = open_file("C:\\BIG.BIN");
    ASSERT_NE(handle, no_handle);
    struct Step {
        int32_t offset;
        SeekOrigin origin;
        uint32_t position;
        uint16_t count;
    };
    const Step steps[] = {
        {0, SeekOrigin::current, 0, 10},       {100, SeekOrigin::current, 110, 4},
        {32760, SeekOrigin::start, 32760, 20}, {-30, SeekOrigin::current, 32750, 40000},
        {5, SeekOrigin::start, 5, 3},          {99990, SeekOrigin::start, 99990, 50},
        {-1, SeekOrigin::end, 99999, 1},       {200000, SeekOrigin::start, 200000, 10},
        {-100000, SeekOrigin::end, 0, 65535},  {0, SeekOrigin::current, 65535, 65535},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.position);
        ASSERT_EQ(seek_file(handle, step.offset, step.origin), step.position);
        std::vector<char> buffer(step.count);
        const uint16_t got = read_bytes(handle, buffer.data(), step.count);
        const std::string expected =
            step.position < content.size() ? content.substr(step.position, step.count) : std::string();
        EXPECT_EQ(std::string(buffer.data(), got), expected);
        EXPECT_EQ(seek_file(handle, 0, SeekOrigin::current), step.position + got);
    }
    close_file(handle);
}

TEST_F(PlatformTest, OpenAndCreateRefuseDirectoriesAndBadNames) {
    for (const char* path :
         {"C:\\GAMES", "C:\\", "C:\\GAMES\\README.TXT\\", "C:\\NOPE\\X.TXT", "", "C:", "C:\\A*.TXT"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(open_file(path), no_handle);
        EXPECT_EQ(create_file(path), no_handle);
    }
    EXPECT_FALSE(fs::exists(c / "NOPE"));
}

TEST_F(PlatformTest, HandlesAreReusedAndClosedByReset) {
    const FileHandle first = open_file("C:\\GAMES\\README.TXT");
    const FileHandle second = open_file("C:\\GAMES\\README.TXT");
    ASSERT_NE(first, no_handle);
    ASSERT_NE(second, no_handle);
    EXPECT_NE(first, second);
    close_file(first);
    const FileHandle third = create_file("C:\\NEW.TXT");
    EXPECT_EQ(third, first);  // DOS hands out the lowest free handle
    char buffer[4];
    EXPECT_EQ(read_bytes(second, buffer, 4), 4);

    sim::reset();
    EXPECT_EQ(read_bytes(second, buffer, 4), 0);
    EXPECT_EQ(write_bytes(third, "x", 1), 0);
}

TEST_F(PlatformTest, OpenHostFileReadsOutsideTheDrives) {
    write_host_file(outside / "setup.exe", "MZ installer");
    const FileHandle handle = host::open_host_file((outside / "setup.exe").string());
    ASSERT_NE(handle, no_handle);
    EXPECT_EQ(read_all(handle), "MZ installer");
    EXPECT_EQ(write_bytes(handle, "x", 1), 0);
    close_file(handle);
    EXPECT_EQ(host::open_host_file((outside / "missing").string()), no_handle);
    EXPECT_EQ(host::open_host_file(outside.string()), no_handle);
}

// --- file stamps ------------------------------------------------------------------

// Sets TZ for the scope of one case and puts the old value back.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = ::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::optional<std::string> saved_;
};

TEST_F(PlatformTest, FileStampSetsTheModificationTimeAsLocalTime) {
    struct Case {
        const char* zone;  // POSIX form, needs no zone database
        int year, month, day, hour, minute, second;
        long utc_offset_seconds;  // local time minus UTC on that date
    };
    const Case cases[] = {
        {"UTC0", 1994, 6, 15, 13, 45, 58, 0},
        {"<+05>-5", 1994, 6, 15, 13, 45, 58, 5 * 3600},
        {"EST5EDT,M3.2.0,M11.1.0", 1994, 6, 15, 13, 45, 58, -4 * 3600},  // summer time
        {"EST5EDT,M3.2.0,M11.1.0", 2001, 12, 31, 23, 59, 30, -5 * 3600},
        {"UTC0", 1980, 1, 1, 0, 0, 0, 0},       // the earliest DOS date
        {"UTC0", 2107, 12, 31, 23, 59, 58, 0},  // the latest
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(std::string(expected.zone) + " " + std::to_string(expected.year));
        ScopedTimeZone zone(expected.zone);
        const auto dos_time = static_cast<uint16_t>(expected.hour << 11 | expected.minute << 5 | expected.second / 2);
        const auto dos_date = static_cast<uint16_t>((expected.year - 1980) << 9 | expected.month << 5 | expected.day);
        std::tm fields{};
        fields.tm_year = expected.year - 1900;
        fields.tm_mon = expected.month - 1;
        fields.tm_mday = expected.day;
        fields.tm_hour = expected.hour;
        fields.tm_min = expected.minute;
        fields.tm_sec = expected.second;
        const time_t moment = ::timegm(&fields) - expected.utc_offset_seconds;

        // The core stamps through a handle opened for reading.
        const FileHandle handle = open_file("C:\\GAMES\\README.TXT");
        ASSERT_NE(handle, no_handle);
        ASSERT_TRUE(set_file_stamp(handle, dos_time, dos_date));
        close_file(handle);
        struct stat st {};
        ASSERT_EQ(::stat((c / "GAMES" / "readme.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, moment);
    }
    EXPECT_EQ(read_host_file(c / "GAMES" / "readme.txt"), "read me");
}

// --- free space -------------------------------------------------------------------

TEST(PlatformFreeSpace, BytesBecomeDosClusters) {
    struct Case {
        uint64_t bytes;
        uint16_t sectors_per_cluster, free_clusters;
    };
    const Case cases[] = {
        {0, 1, 0},
        {511, 1, 0},  // never more than there is
        {1000, 1, 1},
        {33'553'920, 1, 65535},  // 65,535 sectors: the most that one-sector clusters give
        {33'554'432, 2, 32768},
        {81'920'000, 4, 40000},
        {2'147'450'880, 64, 65535},
        {2'147'483'648, 128, 32768},
        {4'294'901'760, 128, 65535},
        {4'294'967'296, 128, 65535},  // beyond: clamped
        {1'000'000'000'000'000, 128, 65535},
        {UINT64_MAX, 128, 65535},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.bytes);
        const DiskFreeSpace answer = host::detail::disk_free_space_from_bytes(expected.bytes);
        EXPECT_EQ(answer.bytes_per_sector, 512);
        EXPECT_EQ(answer.sectors_per_cluster, expected.sectors_per_cluster);
        EXPECT_EQ(answer.free_clusters, expected.free_clusters);
    }
    // Below the cap the answer is under the truth by less than one cluster.
    for (uint64_t bytes = 1; bytes < 4'294'901'760; bytes = bytes * 3 + 7) {
        SCOPED_TRACE(bytes);
        const DiskFreeSpace answer = host::detail::disk_free_space_from_bytes(bytes);
        const uint64_t cluster = uint64_t{answer.sectors_per_cluster} * answer.bytes_per_sector;
        const uint64_t product = cluster * answer.free_clusters;
        EXPECT_LE(product, bytes);
        EXPECT_LT(bytes - product, cluster);
    }
}

TEST_F(PlatformTest, FreeSpaceComesFromTheHostUnlessTheTestSetsIt) {
    DiskFreeSpace space{};
    ASSERT_TRUE(get_disk_free_space(3, &space));  // C:, from the host file system
    EXPECT_EQ(space.bytes_per_sector, 512);
    EXPECT_TRUE(space.sectors_per_cluster >= 1 && space.sectors_per_cluster <= 128 &&
                (space.sectors_per_cluster & (space.sectors_per_cluster - 1)) == 0);
    ASSERT_TRUE(get_disk_free_space(0, &space));  // the current drive

    sim::set_free_space('d', 4, 40000, 512);
    sim::set_free_space('C', 1, 100, 256);
    sim::set_free_space('Q', 1, 1, 512);  // Q: is no drive: still invalid
    ASSERT_TRUE(get_disk_free_space(4, &space));
    EXPECT_EQ(space.sectors_per_cluster, 4);
    EXPECT_EQ(space.free_clusters, 40000);
    EXPECT_EQ(space.bytes_per_sector, 512);
    ASSERT_TRUE(get_disk_free_space(0, &space));  // C: is current
    EXPECT_EQ(space.free_clusters, 100);
    EXPECT_EQ(space.bytes_per_sector, 256);
    EXPECT_FALSE(get_disk_free_space(17, &space));

    set_current_drive(3);
    ASSERT_TRUE(get_disk_free_space(0, &space));
    EXPECT_EQ(space.free_clusters, 40000);

    sim::set_free_space('D', 128, 65535, 512);  // a second answer replaces the first
    ASSERT_TRUE(get_disk_free_space(4, &space));
    EXPECT_EQ(space.sectors_per_cluster, 128);
    EXPECT_EQ(space.free_clusters, 65535);

    sim::clear_free_space();
    ASSERT_TRUE(get_disk_free_space(4, &space));
    EXPECT_EQ(space.bytes_per_sector, 512);
    EXPECT_EQ(space.sectors_per_cluster & (space.sectors_per_cluster - 1), 0);
}

// --- memory, console, screen ------------------------------------------------------

TEST_F(PlatformTest, MemoryBudgetCountsTheBytesHeld) {
    void* large = obtain_block(65535);
    ASSERT_NE(large, nullptr);
    std::memset(large, 0xAA, 65535);  // the whole block is there
    release_block(large);

    sim::set_memory_budget(1000);
    void* first = obtain_block(600);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(obtain_block(401), nullptr);
    void* second = obtain_block(400);  // exactly the budget
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(obtain_block(1), nullptr);
    release_block(first);
    void* third = obtain_block(600);
    ASSERT_NE(third, nullptr);
    release_block(nullptr);  // nothing
    int not_a_block = 0;
    release_block(&not_a_block);  // not handed out: left alone, nothing freed from the count
    EXPECT_EQ(obtain_block(1), nullptr);

    sim::clear_memory_budget();
    void* unlimited = obtain_block(60000);
    EXPECT_NE(unlimited, nullptr);
    release_block(unlimited);

    // A reset stops counting the blocks still held, which stay usable.
    sim::reset();
    sim::set_memory_budget(1000);
    void* fresh = obtain_block(1000);
    EXPECT_NE(fresh, nullptr);
    std::memset(second, 0, 400);
    release_block(second);
    release_block(third);
    EXPECT_EQ(obtain_block(1), nullptr);  // releasing the old blocks gave nothing back
    release_block(fresh);
    void* after = obtain_block(1000);
    EXPECT_NE(after, nullptr);
    release_block(after);
}

TEST_F(PlatformTest, ConsoleOutputIsTakenOnce) {
    for (char ch : std::string("Done.\r\n\0x", 9)) print_char(ch);
    EXPECT_EQ(sim::take_console_output(), std::string("Done.\r\n\0x", 9));
    EXPECT_EQ(sim::take_console_output(), "");
    print_char('a');
    sim::reset();
    EXPECT_EQ(sim::take_console_output(), "");
}

TEST_F(PlatformTest, CellsHoldTheScreenAndIgnoreWritesPastIt) {
    const uint8_t* cells = host::screen_cells();
    const auto blank = [cells] {
        for (uint16_t i = 0; i < screen_bytes; i += 2)
            if (cells[i] != ' ' || cells[i + 1] != 0x07) return false;
        return true;
    };
    EXPECT_TRUE(blank());
    put_cell(0, 'A', 0x1E);
    put_cell(3998, 'Z', 0x4F);  // the last cell
    put_cell(162, 'B', 0x17);   // column 2 of row 2
    for (uint16_t past : {3999, 4000, 4001, 65535}) put_cell(past, '!', 0x70);
    EXPECT_EQ(cells[0], 'A');
    EXPECT_EQ(cells[1], 0x1E);
    EXPECT_EQ(cells[162], 'B');
    EXPECT_EQ(cells[163], 0x17);
    EXPECT_EQ(cells[3998], 'Z');
    EXPECT_EQ(cells[3999], 0x4F);
    sim::reset();
    EXPECT_TRUE(blank());

    // A run of cells writes what put_cell would, one by one: its zeros as
    // characters too, and only the cells that start on the screen.
    put_cells(320, "AB\0C", 4, 0x17);
    put_cells(3994, "WXYZ!", 5, 0x4F);  // three cells on the screen, two past it
    put_cells(4000, "!", 1, 0x70);
    put_cells(0, "!", 0, 0x70);
    const uint8_t run[] = {'A', 0x17, 'B', 0x17, 0, 0x17, 'C', 0x17};
    EXPECT_TRUE(std::equal(std::begin(run), std::end(run), cells + 320));
    const uint8_t end[] = {'W', 0x4F, 'X', 0x4F, 'Y', 0x4F};
    EXPECT_TRUE(std::equal(std::begin(end), std::end(end), cells + 3994));
    EXPECT_EQ(read_cell(0), 0x0720);
    EXPECT_EQ(read_cell(318), 0x0720);
    EXPECT_EQ(read_cell(328), 0x0720);
    // A run long enough for its offsets to pass 65,535 writes nothing at
    // the screen's start.
    const std::string long_run(33000, 'x');
    put_cells(3998, long_run.data(), static_cast<uint16_t>(long_run.size()), 0x70);
    EXPECT_EQ(read_cell(3998), 0x7000 | 'x');
    for (uint16_t i = 0; i < 3998; i += 2)
        if (read_cell(i) == (0x7000 | 'x')) ADD_FAILURE() << "cell " << i << " written";
    sim::reset();
}

// INT 10h AH=00h clears the screen and puts the cursor in the corner, as
// the BIOS does; AH=0Fh tells the mode and its columns.
TEST_F(PlatformTest, SettingAVideoModeClearsTheScreen) {
    EXPECT_EQ(bios_get_video_mode().mode, 3);
    EXPECT_EQ(bios_get_video_mode().columns, 80);
    put_cell(0, 'A', 0x1E);
    bios_set_cursor_position(11, 19);
    bios_set_video_mode(1);
    EXPECT_EQ(bios_get_video_mode().mode, 1);
    EXPECT_EQ(bios_get_video_mode().columns, 40);
    EXPECT_EQ(read_cell(0), 0x0720);
    EXPECT_EQ(bios_get_cursor().column, 0);
    EXPECT_EQ(bios_get_cursor().row, 0);
    bios_set_video_mode(7);
    EXPECT_EQ(bios_get_video_mode().columns, 80);
    EXPECT_EQ(sim::video_modes_set(), (std::vector<uint8_t>{1, 7}));
    sim::reset();
    EXPECT_EQ(bios_get_video_mode().mode, 3);
    EXPECT_TRUE(sim::video_modes_set().empty());
}

}  // namespace
