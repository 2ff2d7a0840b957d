// dosfx build, driven as a separate process: the installer it writes is
// read back byte by byte, through the tool's list/test/extract, with the
// record finder of `dosfx run`, and by a whole run of the installer on the
// simulated backend.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hostlib/reading/config_record.h"
#include "installer/archive.h"
#include "installer/installer_config.h"
#include "installer/run_installer.h"
#include "installer/space_needed.h"
#include "platform/host/host_platform.h"
#include "platform/sim/sim_platform.h"
#include "screen/crunched_screen.h"
#include "support/run_scene.h"
#include "support/shell.h"
#include "support/windows_run.h"
#include "testkit/installer_image.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

using support::quoted;
using support::text_of;
using support::ToolRun;

// A final line break adds no empty line and empty text gives no lines at all, so a size of 1 means
// exactly one message. The tests on warnings and refusals count on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A local time as the host's modification time.
void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
    // The tm fields count years from 1900 and months from 0, so 2024-02-29 goes in as 124, 1, 29.
    // A tm_isdst of -1 lets mktime work out whether summer time applies on that date.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    // A failing ASSERT in a helper returns from the helper but not from the test that called it,
    // so the caller goes on with the file's old time.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Packs the time as DOS stores it: hours from bit 11, minutes from bit 5, seconds halved in the
// low five bits. 13:25:29 gives 26624 + 800 + 14 = 27438, the same as 13:25:28, so an odd second
// is lost here just as it is in the archive.
uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}
// Years count from 1980 in the top seven bits, then the month from bit 5 and the day below it.
// 1992-08-05 gives 6144 + 256 + 5 = 6405, and the earliest date, 1980-01-01, gives 33 rather than
// 0. A year before 1980 has no valid form.
uint16_t dos_date(int year, int month, int day) { return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day); }

// Reads a little-endian word. Neither this nor get32 checks the range, so the caller must first
// make sure that the bytes are there.
uint16_t get16(const Bytes& b, std::size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// The top byte is widened to unsigned before its shift, because a value of 0x80 or more shifted by
// 24 as an int would run into the sign bit.
uint32_t get32(const Bytes& b, std::size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Changes ASCII letters alone and leaves the bytes of a UTF-8 sequence as they are, whatever the
// locale. The rename test uses it to tell a name that was merely put in capitals from one that was
// made up.
std::string upper_case(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// strnlen stops at the end of the array, so a text that fills its field with no NUL behind it is
// still read within bounds.
std::string field(const ConfigText& text) { return std::string(text.text, strnlen(text.text, sizeof text.text)); }

// The text of one row of an intro screen, columns first to last (1-based).
std::string intro_row(const uint8_t* screen, int row, int first = 1, int last = 80) {
    std::string text;
    // A cell is two bytes, the character first and then its attribute, with 80 cells to a row. Row
    // 5, column 10 lies at (4 * 80 + 9) * 2 = 658 and the last cell, row 25, column 80, at 3998.
    // The bytes are code page 437, so expected strings must be written in it too.
    for (int c = first; c <= last; ++c) text += static_cast<char>(screen[((row - 1) * 80 + (c - 1)) * 2]);
    return text;
}
uint8_t intro_attribute(const uint8_t* screen, int row, int column) {
    return screen[((row - 1) * 80 + (column - 1)) * 2 + 1];
}

// Common ground for the tests here: a test writes its input files by relative name, runs the tool
// as a child process in the same directory, and reads the results back through the same relative
// names. The helpers are const because they change files and not the fixture.
class Build : public ::testing::Test {
  protected:
    // GoogleTest makes a new fixture object for each test, so tests get separate directories and
    // can reuse names such as OUT.EXE without meeting an earlier result.
    testkit::TempDir dir;

    // Runs dosfx with the arguments in dir.
    ToolRun dosfx(const std::vector<std::string>& args) const {
        // Program and arguments are quoted one by one, so that blanks, empty strings and special
        // characters in an argument reach the tool as a single argument. Tests that pass \" Same
        // \" or an empty done message depend on it.
        std::string command = quoted(DOSFX_TOOL);
        for (const std::string& a : args) command += " " + quoted(a);
        return support::run_in(dir.path(), command);
    }

    void write(const std::string& name, const Bytes& bytes) const {
        // A name may contain folders that do not exist yet, such as \"conf/more.txt\". For a plain
        // name the parent is the test's directory itself and nothing is created.
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        testkit::write_host_file(dir.file(name), bytes);
    }
    void write(const std::string& name, const std::string& text) const { write(name, Bytes(text.begin(), text.end())); }

    Bytes read(const std::string& name) const { return testkit::read_host_file(dir.file(name)); }
    bool exists(const std::string& name) const { return fs::exists(dir.file(name)); }

    // The record of a built installer, by the finder `dosfx run` uses.
    InstallerConfig record_of(const std::string& name) const {
        const Bytes bytes = read(name);
        std::string why;
        const std::optional<std::size_t> at = dosfx::find_config_record(bytes, why);
        // Starts zeroed, so that a missing record gives a blank result after the recorded failure.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        InstallerConfig config{};
        EXPECT_TRUE(at.has_value()) << why;
        // Copied instead of accessed through a pointer, since the record can begin at an offset
        // that does not suit the alignment of InstallerConfig.
        if (at) std::memcpy(&config, bytes.data() + *at, sizeof config);
        return config;
    }

    // Builds name from files with the extra arguments; must succeed.
    void build_ok(const std::string& name, std::vector<std::string> args) const {
        // The command and output name go in front of the caller's arguments, so args holds just
        // options and input files. As the ASSERT below ends this helper alone, a test whose build
        // failed goes on to its next statement.
        args.insert(args.begin(), {"build", "-o", name});
        const ToolRun run = dosfx(args);
        ASSERT_EQ(run.status, 0) << run.err;
    }
};

// One input file with its local modification time in parts, so that the same values can set the
// host's file time and compute the expected DOS words.
struct Sample {
    std::string name;
    Bytes data;
    int year, month, day, hour, minute, second;
};

// The set covers the edges of an entry: plain text, random bytes that hardly compress, an empty
// file, and a run of 70,000 equal bytes whose length does not fit in 16 bits. The dates include
// the first one DOS can hold, a leap day and the last even second of a day.
std::vector<Sample> samples() {
    return {
        {"README.TXT", testkit::text_bytes(14000, 1), 1992, 8, 5, 1, 0, 0},
        {"PROGRAM.BIN", testkit::random_bytes(20000, 2), 1994, 6, 15, 13, 25, 29},  // odd seconds: DOS keeps 28
        {"EMPTY.DAT", {}, 1980, 1, 1, 0, 0, 0},
        {"RUNS.DAT", Bytes(70000, 0x41), 2024, 2, 29, 23, 59, 58},
    };
}

// --- the layout, byte by byte, and the round trip -------------------------------

TEST_F(Build, WritesTheLayoutByteForByteAndRoundTripsAtEveryLevel) {
    const std::vector<Sample> files = samples();
    std::vector<std::string> names;
    for (const Sample& s : files) {
        write(s.name, s.data);
        set_mtime(dir.file(s.name), s.year, s.month, s.day, s.hour, s.minute, s.second);
        names.push_back(s.name);
    }
    // The code is the level byte expected in the file. A null option stands for the default, which
    // must be written as 1 and therefore differs from both named levels.
    const struct {
        const char* option;
        uint8_t code;
    } levels[] = {{"--fast", 0}, {nullptr, 1}, {"--best", 2}};
    for (const auto& level : levels) {
        SCOPED_TRACE(level.option ? level.option : "normal");
        // A separate output for each level, since build refuses to write over an existing file
        // unless forced.
        const std::string out = std::string("L") + std::to_string(level.code) + ".EXE";
        std::vector<std::string> args = names;
        if (level.option) args.push_back(level.option);
        build_ok(out, args);
        const Bytes b = read(out);

        // The program image: the built-in one, with its record found once.
        ASSERT_GT(b.size(), 2u);
        EXPECT_EQ(b[0], 'M');
        EXPECT_EQ(b[1], 'Z');
        // The size of the program image is also the offset of the archive, which starts straight
        // behind it. The offsets below are counted from here.
        const std::size_t header = dosfx::program_image_size(b);
        ASSERT_LT(header + 5, std::size_t{40000});
        // The search covers at most the first 40,000 bytes. That bound also keeps the length
        // within the uint16_t that find_signature receives.
        const uint16_t window = static_cast<uint16_t>(std::min<std::size_t>(b.size(), 40000));
        // Finding the signature exactly at the end of the image also shows that the same five
        // bytes do not turn up earlier in the program, where they would be taken for the start of
        // the archive.
        EXPECT_EQ(find_signature("\x01VQX\x01", b.data(), window), header);
        // The builder bytes: their layout 1, the version, the level, two zeros.
        EXPECT_EQ(b[header + 5], 1);
        // The version takes the three bytes at offsets 6 to 8, and this test leaves their values
        // open. The level follows at 9.
        EXPECT_EQ(b[header + 9], level.code);
        EXPECT_EQ(b[header + 10], 0);
        EXPECT_EQ(b[header + 11], 0);

        // Five signature bytes and seven builder bytes come before the first entry. From here the
        // loop steps from entry to entry by the sizes it reads.
        std::size_t at = header + 12;
        for (const Sample& s : files) {
            SCOPED_TRACE(s.name);
            // An entry has a head of 39 bytes, and its packed data begins with a length of 4
            // bytes. Checking for both first keeps the reads below inside the buffer, even if an
            // earlier packed size was wrong.
            ASSERT_LE(at + 39 + 4, b.size());
            char name[13] = {};
            std::memcpy(name, b.data() + at, 13);
            EXPECT_EQ(std::string(name), s.name);
            // The name field is 13 bytes, enough for an 8.3 name of 12 characters and its NUL. The
            // rest must be zero, so no stray memory gets into the file.
            for (std::size_t i = s.name.size(); i < 13; ++i) EXPECT_EQ(b[at + i], 0);
            // The fixed fields follow the name: time at 13, date at 15, original size at 17,
            // packed size at 21, checksum at 25, and zeros from 27 up to the end of the head at
            // 39.
            EXPECT_EQ(get16(b, at + 13), dos_time(s.hour, s.minute, s.second));
            EXPECT_EQ(get16(b, at + 15), dos_date(s.year, s.month, s.day));
            EXPECT_EQ(get32(b, at + 17), s.data.size());
            const uint32_t packed = get32(b, at + 21);
            // The checksum is taken over the original bytes, not the packed ones, so it has the
            // same value at all three levels.
            EXPECT_EQ(get16(b, at + 25), testkit::crc16_arc(s.data));
            for (std::size_t i = 27; i < 39; ++i) EXPECT_EQ(b[at + i], 0);
            EXPECT_EQ(get32(b, at + 39), s.data.size());  // the packed data's own length
            // The packed size includes the 4-byte length in front of the data. An empty file has
            // nothing else, so its whole entry takes 39 + 4 = 43 bytes.
            if (s.data.empty()) EXPECT_EQ(packed, 4u);
            at += 39 + packed;
        }
        ASSERT_EQ(at + 2, b.size()) << "the entries end where the trailer begins";
        // The trailer is a single word with the number of entries. It can only be found at the end
        // of the file, so nothing may follow it.
        EXPECT_EQ(get16(b, at), files.size());

        ToolRun test = dosfx({"test", out});
        EXPECT_EQ(test.status, 0) << test.out << test.err;
        // Extraction goes to a directory of its own for each level, so a file left by an earlier
        // level cannot pass for this one's output.
        const std::string target = std::string("out") + std::to_string(level.code);
        ToolRun extract = dosfx({"extract", out, "-d", target});
        ASSERT_EQ(extract.status, 0) << extract.out << extract.err;
        for (const Sample& s : files) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(read(target + "/" + s.name), s.data);
            // The expected stamp goes through the same halving of seconds, so PROGRAM.BIN, set to
            // 13:25:29, must come out at 13:25:28.
            const support::DosStamp stamp{dos_time(s.hour, s.minute, s.second), dos_date(s.year, s.month, s.day)};
            EXPECT_EQ(support::dos_stamp_of(dir.file(target + "/" + s.name)), stamp);
        }
    }
}

TEST_F(Build, SameInputsGiveTheSameBytes) {
    write("a.txt", testkit::text_bytes(30000, 7));
    write("b.bin", testkit::random_bytes(5000, 8));
    // A fixed time is enough for this one file. b.bin keeps the time it was written with, which
    // stays the same over all three builds because the file is not touched again.
    set_mtime(dir.file("a.txt"), 2001, 9, 8, 7, 6, 4);
    build_ok("ONE.EXE", {"a.txt", "b.bin", "--title", " Same "});
    build_ok("TWO.EXE", {"a.txt", "b.bin", "--title", " Same "});
    EXPECT_EQ(read("ONE.EXE"), read("TWO.EXE"));
    // Only the date moves with the file's modification time.
    set_mtime(dir.file("a.txt"), 2001, 9, 8, 7, 6, 6);
    build_ok("THREE.EXE", {"a.txt", "b.bin", "--title", " Same "});
    const Bytes one = read("ONE.EXE");
    const Bytes three = read("THREE.EXE");
    ASSERT_EQ(one.size(), three.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < one.size(); ++i) differing += one[i] != three[i];
    // Seconds 4 and 6 are stored as 2 and 3, so the low byte of the time word goes from 0xC2 to
    // 0xC3 and the high byte stays. A single differing byte also shows that no time of building
    // and no checksum over the entry's head is written.
    EXPECT_EQ(differing, 1u);
}

TEST_F(Build, RefusesAnExistingOutputUnlessForced) {
    write("a.txt", std::string("hello"));
    write("SETUP.EXE", std::string("mine"));
    ToolRun run = dosfx({"build", "-o", "SETUP.EXE", "a.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
    // The refusal must come before the output is opened for writing, or the user's file would
    // already be lost.
    EXPECT_EQ(text_of(dir.file("SETUP.EXE")), "mine");
    run = dosfx({"build", "-o", "SETUP.EXE", "--force", "a.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dosfx({"test", "SETUP.EXE"}).status, 0);
    // No temporary file is left next to it.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".SETUP.EXE."), std::string::npos) << entry.path();
}

// --- the record's fields ----------------------------------------------------------

struct Fields {
    // Expected contents of a record. The texts are the stored code page 437 bytes, so they can
    // differ from the UTF-8 given on the command line.
    std::string title, destination, done, exit, contact;
    int32_t required;
    uint8_t stop_on_damage, overwrite_without_asking;
};

TEST_F(Build, SetsEveryRecordFieldByOptionAndByIniFile) {
    write("one.txt", testkit::text_bytes(5000, 3));     // 2 clusters of 4,096
    write("two.txt", testkit::text_bytes(4096, 4));     // 1
    write("conf/more.txt", testkit::text_bytes(1, 5));  // 1
    const InstallerConfig& defaults = testkit::default_config();
    // The automatic requirement rounds each file up to whole clusters and adds a margin. 5,000
    // bytes take 2 clusters and 4,096 bytes exactly 1, so 3 * 4096 + 16384 = 28,672.
    const int32_t auto_two = 3 * 4096 + 16384;
    // An empty ini means that the case runs without --config. The cases go from no settings to
    // options alone, an INI file alone and both together. In the last, the title and requirement
    // come from the options, while the contact and overwrite keys, which no option gives, still
    // come from the INI file. In the second, é must be stored as 0x82 and ½ as 0xAB.
    const struct Case {
        const char* name;
        std::string ini;
        std::vector<std::string> args;
        Fields expected;
    } cases[] = {
        {"nothing given: the image's texts and flags, required auto",
         "",
         {"one.txt", "two.txt"},
         {field(defaults.title), field(defaults.destination), field(defaults.done_message),
          field(defaults.exit_message), field(defaults.contact_text), auto_two, defaults.stop_on_damage,
          defaults.overwrite_without_asking}},
        {"options, code page 437 and an empty done message",
         "",
         {"one.txt", "two.txt", "--title", " Café 2.0 ", "--destination", "D:\\GAMES\\CAFE", "--done-message", "",
          "--exit-message", "Merci! ½ price", "--contact", "ACME, 1 Main St", "--required", "0", "--stop-on-damage",
          "no", "--overwrite", "ask"},
         {" Caf\x82 2.0 ", "D:\\GAMES\\CAFE", "", "Merci! \xAB price", "ACME, 1 Main St", 0, 0, 0}},
        {"an INI file: keys at the top and in [installer], quotes keep blanks, [files] beside the INI",
         "; made for the test\n"
         "title = \" INI Title \"\n"
         "destination: C:\\INI\n"
         "[installer]\n"
         "done-message = Done.  Any key.   ; an inline comment\n"
         "exit-message = Bye\n"
         "contact = Someone\n"
         "required = 123456\n"
         "stop-on-damage = yes\n"
         "overwrite = always\n"
         "[files]\n"
         "file = more.txt\n"
         "file = ../one.txt\n",
         {},
         {" INI Title ", "C:\\INI", "Done.  Any key.", "Bye", "Someone", 123456, 1, 1}},
        {"options over the INI file, and files named on the command line over its [files]",
         "title = From INI\nrequired = 99\noverwrite = ask\ncontact = INI contact\n[files]\nfile = more.txt\n",
         {"--title", "From option", "--required", "auto", "one.txt", "two.txt"},
         {"From option", field(defaults.destination), field(defaults.done_message), field(defaults.exit_message),
          "INI contact", auto_two, defaults.stop_on_damage, 0}},
    };
    // The counter is raised while the output name is made, so in the checks below n is the case's
    // number counted from 1.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = "F" + std::to_string(n++) + ".EXE";
        std::vector<std::string> args = c.args;
        if (!c.ini.empty()) {
            // The INI file lies in a subfolder while the tool runs one level above it. Its
            // \"more.txt\" and \"../one.txt\" are therefore found only if paths are taken from the
            // INI file's own folder.
            write("conf/setup.ini", c.ini);
            args.insert(args.begin(), {"--config", "conf/setup.ini"});
        }
        build_ok(out, args);
        const InstallerConfig r = record_of(out);
        EXPECT_EQ(field(r.title), c.expected.title);
        EXPECT_EQ(field(r.destination), c.expected.destination);
        EXPECT_EQ(field(r.done_message), c.expected.done);
        EXPECT_EQ(field(r.exit_message), c.expected.exit);
        EXPECT_EQ(field(r.contact_text), c.expected.contact);
        EXPECT_EQ(r.required_bytes, c.expected.required);
        EXPECT_EQ(r.stop_on_damage, c.expected.stop_on_damage);
        EXPECT_EQ(r.overwrite_without_asking, c.expected.overwrite_without_asking);
        // The count in the record stays zero although files were added. The number of entries is
        // written in the trailer instead.
        EXPECT_EQ(r.entry_count, 0);
        // A text that is set leaves nothing behind its NUL.
        if (n == 2)  // the case that sets all five
            for (const ConfigText* t : {&r.title, &r.destination, &r.done_message, &r.exit_message, &r.contact_text})
                for (std::size_t i = field(*t).size(); i < sizeof t->text; ++i) ASSERT_EQ(t->text[i], 0);
        EXPECT_EQ(dosfx({"test", out}).status, 0);
    }
}

TEST_F(Build, KeepsAStubAsItIsOutsideTheRecord) {
    const Bytes stub = testkit::fake_program_image(9000);
    write("STUB.BIN", stub);
    write("a.txt", std::string("text"));
    build_ok("OUT.EXE", {"--stub", "STUB.BIN", "--title", "Stubbed", "a.txt"});
    const Bytes out = read("OUT.EXE");
    ASSERT_GT(out.size(), stub.size());
    // The record lies behind the progress screen within the installer's data, whose place in the
    // fake image is known. Setting a title may change bytes in this one range.
    const std::size_t record = testkit::installer_data_offset + progress_screen_size;
    for (std::size_t i = 0; i < stub.size(); ++i)
        if (i < record || i >= record + sizeof(InstallerConfig)) ASSERT_EQ(out[i], stub[i]) << "offset " << i;
    // The archive must start directly behind the stub, with no padding, or the tool would measure
    // the program wrongly when it reads the installer back.
    EXPECT_EQ(dosfx::program_image_size(out), stub.size());
    EXPECT_EQ(field(record_of("OUT.EXE").title), "Stubbed");
}

// --- limits and refusals: one line each, and no OUT -------------------------------

TEST_F(Build, RefusesEachBrokenLimitWithOneLineAndNoOutput) {
    // Most inputs below break one rule each and keep the others, because the loop demands exactly
    // one line of error. ok.txt is the harmless file for cases that test an option.
    write("ok.txt", std::string("fine"));
    write("longfilename.txt", std::string("x"));
    write("page.html", std::string("x"));
    write("a b.txt", std::string("x"));
    write("con.txt", std::string("x"));
    write("two.dots.txt", std::string("x"));
    // The two names differ on the host, in folder and in case, but both become README.TXT at the
    // top of the archive.
    write("one/readme.txt", std::string("1"));
    write("two/README.TXT", std::string("2"));
    fs::create_directories(dir.file("folder"));
    write("long folder/ok.txt", std::string("x"));
    std::string deep = "deep/";
    for (int i = 0; i < 8; ++i) deep += "level00" + std::to_string(i) + "/";
    write(deep + "ok.txt", std::string("x"));  // DEEP\LEVEL000\...\LEVEL007\OK.TXT: 83 characters
    write("FLAT.BIN", testkit::fake_program_image(7000));
    // One byte short of a screen of 80 * 25 cells with two bytes each.
    write("wrong.bin", Bytes(3999, 7));
    std::string lines23;
    for (int i = 1; i <= 23; ++i) lines23 += "line " + std::to_string(i) + "\n";
    write("long.txt", lines23);
    write("euro.txt", std::string("price: \xE2\x82\xAC 5\n"));
    write("bad.ini", std::string("title = fine\ncolour = blue\n"));
    write("NORECORD.BIN", testkit::fake_program_image(400));
    // The fake image already holds one installer data block, so adding another gives two records,
    // and the tool cannot tell which one the program reads.
    Bytes twice = testkit::fake_program_image(7000);
    const Bytes data = testkit::installer_data_bytes(testkit::default_config());
    twice.insert(twice.end(), data.begin(), data.end());
    write("TWICE.BIN", twice);
    // A signature behind the image makes the stub look like a finished installer. A second archive
    // behind the first would never be reached by a search that stops at the first match.
    Bytes installer = testkit::fake_program_image(7000);
    installer.insert(installer.end(), testkit::signature_bytes.begin(), testkit::signature_bytes.end());
    write("ALREADY.BIN", installer);
    // 39,996 bytes of program and 5 of signature end at 40,001, one past the window that is
    // searched. The test for 39,995 bytes covers the other side of this limit.
    write("BIG.BIN", testkit::fake_program_image(39996));

    write("plenty.ini", std::string("required = plenty\n"));
    write("maybe.ini", std::string("stop-on-damage = maybe\n"));
    write("never.ini", std::string("overwrite = never\n"));
    // One character over the limit of 74 for the title, exit message and contact.
    const std::string s75(75, 'x');
    // The first argument decides whether the loop adds ok.txt, so it must not be empty. Give every
    // case at least two needles, because the loop reads the second one to skip the UTF-8 case on
    // Windows. The lengths are each one past their limit: 3 + 71 = 74 for the destination, where
    // 73 is allowed, and 70 for the done message, where 69 is.
    const struct Case {
        std::vector<std::string> args;
        std::vector<std::string> needles;  // all in the one line
    } cases[] = {
        {{"--title", s75}, {"title", "75 characters", "at most 74"}},
        {{"--exit-message", s75}, {"exit-message", "at most 74"}},
        {{"--contact", s75}, {"contact", "at most 74"}},
        {{"--destination", "C:\\" + std::string(71, 'D')}, {"destination", "74 characters", "at most 73"}},
        {{"--done-message", std::string(70, 'd')}, {"done-message", "70 characters", "at most 69"}},
        {{"--title", "price \xE2\x82\xAC"}, {"title", "U+20AC", "code page 437"}},
        {{"--contact", "call \xE2\x98\xBA"}, {"contact", "U+263A", "control code"}},
        {{"--exit-message", "bad \xC3"}, {"exit-message", "UTF-8"}},
        {{"--required", "2147483648"}, {"required", "2,147,483,647"}},
        // Given as options, these are usage errors (64); in an INI file they
        // are the file's.
        {{"--config", "plenty.ini"}, {"required", "'plenty'"}},
        {{"--config", "maybe.ini"}, {"stop-on-damage", "yes nor no"}},
        {{"--config", "never.ini"}, {"overwrite", "ask nor always"}},
        {{"longfilename.txt"}, {"longfilename.txt", "'LONGFILENAME' has 12 characters, at most 8", "--rename"}},
        {{"page.html"}, {"page.html", "extension 'HTML' has 4 characters, at most 3"}},
        {{"a b.txt"}, {"a b.txt", "' '"}},
        {{"con.txt"}, {"con.txt", "device"}},
        {{"two.dots.txt"}, {"two.dots.txt", "more than one dot"}},
        {{"one/readme.txt", "two/README.TXT"}, {"two/README.TXT", "README.TXT", "one/readme.txt"}},
        {{"long folder"}, {"long folder", "\"long folder\" is not a DOS 8.3 name", "--rename"}},
        {{"deep"}, {"DEEP\\LEVEL000", "is 83 characters", "at most 78"}},
        {{"--stub", "FLAT.BIN", "folder"}, {"FLAT.BIN", "reads no folders"}},
        {{"missing.txt"}, {"missing.txt", "no such file"}},
        {{"--intro", "wrong.bin"}, {"intro", "3,999 bytes", "4,000"}},
        {{"--intro", "long.txt"}, {"intro", "23 rows", "21"}},
        {{"--intro", "euro.txt"}, {"intro", "line 1", "U+20AC"}},
        {{"--config", "bad.ini"}, {"bad.ini, line 2", "unknown key 'colour'"}},
        {{"--stub", "NORECORD.BIN"}, {"NORECORD.BIN", "no configuration record"}},
        {{"--stub", "TWICE.BIN"}, {"TWICE.BIN", "2 times"}},
        {{"--stub", "ALREADY.BIN"}, {"ALREADY.BIN", "archive signature", "installer already"}},
        {{"--stub", "BIG.BIN"}, {"BIG.BIN", "39,996 bytes", "40,001", "40,000"}},
        {{"--title", "\xE2\x98\xBAVQX\xE2\x98\xBA"}, {"title", "archive signature"}},  // ☺ is code 1
    };
    for (const Case& c : cases) {
        // A Windows command line is UTF-16, and carries no bytes that are no UTF-8.
        if (tool_on_windows && c.needles[1] == "UTF-8") continue;
        // Just a label for failure messages, with long arguments cut to 20 characters.
        std::string shown;
        for (const std::string& a : c.args) shown += a.substr(0, 20) + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = {"build", "-o", "OUT.EXE"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A case that starts with a file name brings its own input. One that starts with an option
        // gets ok.txt added, as otherwise the complaint about missing files would come on top of
        // the one expected.
        const bool files_given = c.args[0][0] != '-';
        if (!files_given) args.push_back("ok.txt");
        const ToolRun run = dosfx(args);
        EXPECT_EQ(run.status, 1);
        const std::vector<std::string> lines = lines_of(run.err);
        // The count must hold before lines[0] is read, and it also catches one mistake being
        // reported twice.
        ASSERT_EQ(lines.size(), 1u) << run.err;
        for (const std::string& needle : c.needles) EXPECT_NE(lines[0].find(needle), std::string::npos) << lines[0];
        // The cases share one output name, so a file left here would also spoil the cases after
        // it.
        EXPECT_FALSE(exists("OUT.EXE"));
    }
    // Without any file at all.
    const ToolRun none = dosfx({"build", "-o", "OUT.EXE"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no files"), std::string::npos) << none.err;
    EXPECT_FALSE(exists("OUT.EXE"));
}

TEST_F(Build, ThreeProblemsGiveThreeLines) {
    write("ok.txt", std::string("fine"));
    const ToolRun run = dosfx({"build", "-o", "OUT.EXE", "--title", std::string(80, 't'), "--contact",
                               std::string(80, 'c'), "ok.txt", "nothere.txt"});
    EXPECT_EQ(run.status, 1);
    // Two texts that are too long and one missing file. The tool must go on checking after the
    // first problem, so that the user sees them together.
    EXPECT_EQ(lines_of(run.err).size(), 3u) << run.err;
    EXPECT_FALSE(exists("OUT.EXE"));
}

TEST_F(Build, ProgramImageUpTo39995BytesKeepsTheSignatureInTheWindow) {
    write("STUB.BIN", testkit::fake_program_image(39995));
    write("a.txt", std::string("last bytes of the window"));
    build_ok("EDGE.EXE", {"--stub", "STUB.BIN", "a.txt"});
    const Bytes b = read("EDGE.EXE");
    // 39,995 + 5 = 40,000, so the signature's last byte is the last byte of the window. One byte
    // more is refused in the test of limits.
    EXPECT_EQ(find_signature("\x01VQX\x01", b.data(), 40000), 39995);
    EXPECT_EQ(dosfx({"test", "EDGE.EXE"}).status, 0);
}

// 32,767 is the largest signed 16-bit number. The test first asks for 32,768 files and then drops
// one, so both sides of the limit are covered by the same inputs.
TEST_F(Build, HoldsUpTo32767FilesAndRefusesOneMore) {
    std::string ini = "[files]\n";
    fs::create_directories(dir.file("many"));
    for (int i = 0; i < 32768; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d.DAT", i);
        // The temporary stream creates an empty file and closes it at once, so no handles pile up
        // over the loop. The fixed five digits keep names unique within 8.3.
        std::ofstream(dir.file(std::string("many/") + name).c_str());
        ini += std::string("file = many/") + name + "\n";
    }
    write("all.ini", ini);
    ToolRun run = dosfx({"build", "-o", "ALL.EXE", "--config", "all.ini"});
    EXPECT_EQ(run.status, 1);
    // The limit is reported once for the whole set and not once per file. The output is cut in the
    // failure message because a listing of this size would bury it.
    ASSERT_EQ(lines_of(run.err).size(), 1u) << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find("at most 32,767"), std::string::npos) << run.err;
    EXPECT_FALSE(exists("ALL.EXE"));

    // Cuts the text at its last \"file =\" line, which leaves 32,767 files.
    write("most.ini", ini.substr(0, ini.rfind("file =")));
    run = dosfx({"build", "-o", "MOST.EXE", "--config", "most.ini", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
    EXPECT_EQ(run.out, "");
    const Bytes b = read("MOST.EXE");
    // The count fills the last word of the installer. Stored as 0x7FFF, it is still positive for a
    // reader that takes it as signed.
    EXPECT_EQ(get16(b, b.size() - 2), 32767);
}

TEST_F(Build, WarnsAboutADestinationThePromptCannotUse) {
    write("a.txt", std::string("a"));
    // An empty needle marks a destination that must pass in silence, and this includes the bare
    // root D:\\. The others still build, because the user can type another path at the prompt.
    const struct {
        const char* destination;
        const char* needle;  // empty: no warning
    } cases[] = {
        {"C:\\GAMES\\NEW", ""},       {"D:\\", ""},           {"c:\\games", "lower case"},
        {"GAMES", "not of the form"}, {"C:\\MY GAME", "' '"}, {"", "empty"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        const ToolRun run =
            dosfx({"build", "-o", "D" + std::to_string(n++) + ".EXE", "--destination", c.destination, "a.txt"});
        EXPECT_EQ(run.status, 0) << run.err;
        if (*c.needle == 0) {
            EXPECT_EQ(run.err, "");
        } else {
            ASSERT_EQ(lines_of(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find("warning: destination"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.needle), std::string::npos) << run.err;
        }
    }
}

// --- names ------------------------------------------------------------------------------

TEST_F(Build, RenameMakesUpDosNamesAndListsThem) {
    // Blanks and letters outside ASCII are dropped, + and = become underscores, and a leading dot
    // goes. The stem is cut to six characters for the ~ number and the extension to three. The
    // third name already has a DOS form and keeps it, though two names before it want the same
    // stem, so the plain names must be set aside before any are made up.
    const std::vector<std::pair<std::string, std::string>> mapping = {
        {"My Long File Name.text", "MYLONG~2.TEX"},  // ~1 is taken by the plain name below
        {"my long file nice.text", "MYLONG~3.TEX"},
        {"mylong~1.tex", "MYLONG~1.TEX"},  // a plain name keeps its form
        {"con.txt", "CON~1.TXT"},
        {"na\xC3\xAFve.txt", "NAVE~1.TXT"},
        {"a+b=c.txt", "A_B_C~1.TXT"},
        {".profile", "PROFIL~1"},
        {"archive.tar.gz", "ARCHIV~1.GZ"},
        {"readme", "README"},
    };
    std::vector<std::string> args = {"build", "-o", "NAMES.EXE", "--rename"};
    for (const auto& [host, dos] : mapping) {
        // Each file contains its own host name, so after extraction the content tells which input
        // ended up under which DOS name.
        write("in/" + host, host);
        args.push_back("in/" + host);
    }
    const ToolRun run = dosfx(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& [host, dos] : mapping) {
        // Going to capitals does not count as renaming. \"readme\" becomes README and must not be
        // listed, while \"con.txt\" becomes CON~1.TXT and must be.
        const bool renamed = upper_case(host) != dos;
        // Compared with the flag in both directions, so a missing line and a needless one both
        // fail.
        EXPECT_EQ(run.out.find("in/" + host + " -> " + dos + "\n") != std::string::npos, renamed) << host << "\n"
                                                                                                  << run.out;
    }
    ASSERT_EQ(dosfx({"extract", "NAMES.EXE", "-d", "out"}).status, 0);
    for (const auto& [host, dos] : mapping) EXPECT_EQ(text_of(dir.file("out/" + dos)), host);
}

// --- the introduction -------------------------------------------------------------------

TEST_F(Build, TakesAScreenDumpAsItStands) {
    // Random bytes include control codes and odd attributes, so a tool that interpreted or cleaned
    // the dump would change it. 4,000 bytes are 80 * 25 cells of two bytes.
    const Bytes dump = testkit::random_bytes(4000, 11);
    write("intro.bin", dump);
    write("a.txt", std::string("a"));
    build_ok("BIN.EXE", {"--intro", "intro.bin", "a.txt"});
    const InstallerConfig r = record_of("BIN.EXE");
    EXPECT_EQ(Bytes(r.intro_screen, r.intro_screen + 4000), dump);
}

// A SAUCE record is 128 bytes at the end of a file, and its byte 104 gives the number of
// 64-character comment lines. Those lines stand before it, behind the mark COMNT, so with one
// comment line the block to be ignored is 5 + 64 + 128 = 197 bytes.
std::string sauce_record(uint8_t comment_lines) {
    std::string sauce = "SAUCE00";
    sauce.resize(128, ' ');
    sauce[104] = static_cast<char>(comment_lines);
    return sauce;
}

TEST_F(Build, DrawsAnsiArtAsAnsiSysWould) {
    // The sequences build on one cursor. After K at row 5, column 12, the position 13 is saved,
    // and \"!\" is drawn there after the erase in row 3. From column 14, two down, three left and
    // one up lead to row 6, column 11 for the Y. CR LF and a tab then put the T at row 7, column
    // 9. Changing a step moves what follows until the next absolute position.
    const std::string art = std::string("\x1b[2J") + "\x1b[1;33;44mAB" + "\x1b[0m\x1b[5;10HX" + "\x1b[7mR\x1b[27m" +
                            "\x1b[5;31mK\x1b[0m" +
                            "\x1b[s\x1b[3;70H\x1b[42m\x1b[K\x1b[0m\x1b[u!" +    // save, erase in green, restore
                            "\x1b[2B\x1b[3D\x1b[1AY" + "\r\n\tT" +              // moves, then a tab
                            "\x1b[8;1H" + std::string(80, '=') + "\r\nafter" +  // a full row, then CR LF
                            "\x1b[10;78HWXYZ" +                                 // wraps into row 11
                            "\x1b[?7h\x1b[12;1H\x1b[90mgrey\x1b[0m" +           // a mode, a bright foreground
                            "\x1b[25;1Hbottom\r\nlost" +                        // row 26 is left out
                            "\x1a" + "COMNT" + std::string(64, 'c') + sauce_record(1);
    write("art.ans", art);
    write("a.txt", std::string("a"));
    ToolRun run = dosfx({"build", "-o", "ANS.EXE", "--intro", "art.ans", "a.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Text below row 25 is no reason to refuse the art. The build succeeds with one warning, and
    // \"lost\" does not appear in the screen.
    ASSERT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("warning: intro"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("row 25"), std::string::npos) << run.err;

    uint8_t expected[4000];
    // A cleared screen is blanks in grey on black, so cells that the art does not touch are
    // compared too.
    for (int i = 0; i < 4000; i += 2) expected[i] = ' ', expected[i + 1] = 0x07;
    const auto cell = [&](int row, int column, char c, uint8_t attribute = 0x07) {
        expected[((row - 1) * 80 + column - 1) * 2] = static_cast<uint8_t>(c);
        expected[((row - 1) * 80 + column - 1) * 2 + 1] = attribute;
    };
    const auto text = [&](int row, int column, const std::string& t, uint8_t attribute = 0x07) {
        for (std::size_t i = 0; i < t.size(); ++i) cell(row, column + static_cast<int>(i), t[i], attribute);
    };
    // ANSI numbers its colours differently from the screen's attribute byte. Yellow, 33, is 6
    // there and bold adds 8, while blue, 44, is 1 in the upper half: 0x1E.
    text(1, 1, "AB", 0x1E);  // bold yellow on blue
    cell(5, 10, 'X');
    cell(5, 11, 'R', 0x70);                                // reverse
    // Red is 4 in the attribute byte and blinking sets bit 7, which gives 0x84. That the
    // background is black again shows that the reverse of the letter before was switched off.
    cell(5, 12, 'K', 0x84);                                // blinking red
    cell(5, 13, '!');                                      // where the cursor was saved
    // Erasing to the end of the line fills with the current colours, from the cursor's column 70
    // to 80. Column 69 must stay black.
    for (int c = 70; c <= 80; ++c) cell(3, c, ' ', 0x27);  // grey on green
    cell(6, 11, 'Y');
    cell(7, 9, 'T');
    text(8, 1, std::string(80, '='));
    // The full row above and its CR LF together move down one row, not two. If the cursor wrapped
    // as soon as column 80 was filled, the line break would leave row 9 empty.
    text(9, 1, "after");
    text(10, 78, "WXY");
    // Three of the four letters fit in columns 78 to 80, and the last wraps to the start of the
    // next row.
    cell(11, 1, 'Z');
    text(12, 1, "grey", 0x08);
    text(25, 1, "bottom");
    const InstallerConfig r = record_of("ANS.EXE");
    // Text and attributes are compared apart, so a failure shows the whole row for a misplaced
    // character but the exact column for a wrong colour.
    for (int row = 1; row <= 25; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(intro_row(r.intro_screen, row), intro_row(expected, row));
        for (int c = 1; c <= 80; ++c)
            EXPECT_EQ(intro_attribute(r.intro_screen, row, c), intro_attribute(expected, row, c)) << "column " << c;
    }

    // A SAUCE record without the Ctrl-Z in front is not drawn either.
    write("plain.ans", "hi" + std::string("COMNT") + std::string(64, 'c') + sauce_record(1));
    run = dosfx({"build", "-o", "SAUCE.EXE", "--intro", "plain.ans", "a.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The rest of the row must be blank, which shows that neither the comment block nor the record
    // was drawn.
    EXPECT_EQ(intro_row(record_of("SAUCE.EXE").intro_screen, 1), "hi" + std::string(78, ' '));
}

// ANSI art that an editor saved in UTF-8 is drawn as its code page 437
// bytes would be; a character that code page 437 lacks is refused by name.
TEST_F(Build, TakesAnsiArtSavedInUtf8ForItsCodePage437Bytes) {
    write("a.txt", std::string("a"));
    // Byte 0x03 is a control code, yet on a DOS screen it is a heart. It must be drawn as a
    // character here, and the heart in the UTF-8 file must lead to the same byte.
    write("cp437.ans", std::string("\x1b[1;37m\xC9\xCD\xBB \x03 caf\x82\r\n\xB0\xB1\xB2\xDB"));
    // The Ctrl-Z ends the art, so the word behind it must not show up in the screen, even though
    // it is no complete SAUCE record.
    write("utf8.ans", std::string("\x1b[1;37m╔═╗ ♥ café\r\n░▒▓█\x1a") + "SAUCE");
    write("euro.ans", std::string("\x1b[0mprice: 5 €, ♥"));
    ASSERT_EQ(dosfx({"build", "-o", "CP437.EXE", "--intro", "cp437.ans", "a.txt"}).status, 0);
    const ToolRun utf8 = dosfx({"build", "-o", "UTF8.EXE", "--intro", "utf8.ans", "a.txt"});
    ASSERT_EQ(utf8.status, 0) << utf8.err;
    EXPECT_EQ(utf8.err, "");
    const InstallerConfig want = record_of("CP437.EXE");
    const InstallerConfig got = record_of("UTF8.EXE");
    EXPECT_EQ(Bytes(got.intro_screen, got.intro_screen + 4000), Bytes(want.intro_screen, want.intro_screen + 4000));
    const ToolRun euro = dosfx({"build", "-o", "EURO.EXE", "--intro", "euro.ans", "a.txt"});
    EXPECT_EQ(euro.status, 1);
    // The message gives the file, the character and its code point. The heart in the same line has
    // a place in the code page and is not the one reported.
    EXPECT_NE(euro.err.find("euro.ans: it is UTF-8, and the character '€' (U+20AC) is not in code page 437"),
              std::string::npos)
        << euro.err;
    EXPECT_FALSE(fs::exists(dir.file("EURO.EXE")));
}

TEST_F(Build, LaysOutPlainTextUnderATitleBar) {
    std::string words;
    // Twenty words of five letters with single blanks between them make 119 characters, too long
    // for one row, so the text must wrap at a word.
    for (int i = 0; i < 20; ++i) words += i == 0 ? "alpha" : " alpha";
    write("intro.txt", "Hello\tWorld \xC3\xA9\r\n\n" + words + "\n\n\n");
    write("a.txt", std::string("a"));
    build_ok("TXT.EXE", {"--intro", "intro.txt", "--title", " My Game ", "a.txt"});
    const InstallerConfig r = record_of("TXT.EXE");
    const uint8_t* screen = r.intro_screen;
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(intro_attribute(screen, 1, c), 0x1F);
    // The blanks around the title are dropped before it is centred. Seven letters leave 73
    // columns, 36 to the left and the odd one to the right.
    EXPECT_EQ(intro_row(screen, 1), std::string(36, ' ') + "My Game" + std::string(37, ' '));
    // The margin is two columns, and tabs are counted from the margin and not from the screen's
    // edge: after the five letters of Hello, three blanks lead to the next multiple of eight. The
    // é is stored as 0x82.
    EXPECT_EQ(intro_row(screen, 3), "  Hello   World \x82" + std::string(63, ' '));
    EXPECT_EQ(intro_attribute(screen, 3, 3), 0x07);
    EXPECT_EQ(intro_row(screen, 4), std::string(80, ' '));
    // Twelve words take 12 * 6 - 1 = 71 columns, and a thirteenth would need 77. The blank at
    // index 71 is used up by the break, so the next row starts at index 72 with the 47 characters
    // that are left.
    EXPECT_EQ(intro_row(screen, 5, 3, 73), words.substr(0, 71));
    EXPECT_EQ(intro_row(screen, 6, 3, 49), words.substr(72));
    // Empty lines at the end of the text draw nothing, and the rows down to the bottom bar stay
    // blank.
    for (int row = 7; row <= 24; ++row) EXPECT_EQ(intro_row(screen, row), std::string(80, ' ')) << row;
    EXPECT_NE(intro_row(screen, 25).find("Press any key"), std::string::npos);
    EXPECT_EQ(intro_attribute(screen, 25, 1), 0x1F);
}

TEST_F(Build, MakesADefaultIntroductionFromTheTexts) {
    write("a.txt", std::string("a"));
    write("b.txt", std::string(10000, 'b'));
    build_ok("DEF.EXE", {"--title", " Game X ", "--destination", "C:\\GAMEX", "--overwrite", "ask", "a.txt", "b.txt"});
    const InstallerConfig r = record_of("DEF.EXE");
    std::string all;
    // The rows are joined with line breaks, so a phrase is only found if it stands whole in one
    // row.
    for (int row = 1; row <= 25; ++row) all += intro_row(r.intro_screen, row) + "\n";
    EXPECT_NE(intro_row(r.intro_screen, 1).find("Game X"), std::string::npos) << all;
    // The title was given with blanks at both ends. They must be gone in the sentence, or a gap
    // would stand before the full stop.
    EXPECT_NE(all.find("Welcome to the installation of Game X."), std::string::npos) << all;
    EXPECT_NE(all.find("2 files"), std::string::npos) << all;
    EXPECT_NE(all.find("C:\\GAMEX"), std::string::npos) << all;
    // The small file takes 1 cluster and the one of 10,000 bytes takes 3, so 4 * 4096 + 16384 =
    // 32,768.
    EXPECT_NE(all.find("32,768 bytes"), std::string::npos) << all;  // 1 + 3 clusters and the margin
    EXPECT_NE(all.find("asked before"), std::string::npos) << all;
    EXPECT_NE(intro_row(r.intro_screen, 25).find("Esc"), std::string::npos) << all;
}

// --- the installer at work --------------------------------------------------------------

TEST_F(Build, TheBuiltInstallerInstallsOnTheSimulatedMachine) {
    const std::vector<Sample> files = samples();
    std::vector<std::string> args = {"--destination", "C:\\GAME\\NEW", "--exit-message",
                                     "Have fun",      "--title",       " Simulated "};
    for (const Sample& s : files) {
        write("src/" + s.name, s.data);
        set_mtime(dir.file("src/" + s.name), s.year, s.month, s.day, s.hour, s.minute, s.second);
        args.push_back("src/" + s.name);
    }
    build_ok("SETUP.EXE", args);
    const InstallerConfig r = record_of("SETUP.EXE");

    sim::reset();
    support::drain_pending_scan_code();
    // The installer code runs inside this process and takes its settings from the global
    // installer_config. Copying the built record over it gives the run the settings that build
    // wrote.
    std::memcpy(&installer_config, &r, sizeof r);
    fs::create_directories(dir.file("c"));
    // C is the machine's disk, an empty directory, and Z is the test's directory with SETUP.EXE in
    // it. Both must be mapped before the drive is selected and the installer started.
    ASSERT_TRUE(host::map_drive('C', dir.file("c")));
    ASSERT_TRUE(host::map_drive('Z', dir.path()));
    sim::set_free_space('C', 64, 65535, 512);
    ASSERT_TRUE(host::select_drive('C'));
    // The keys are queued before the run, because run_installer does not return until it has
    // finished.
    support::push_script("x<Enter>x");
    RunResult result;
    std::vector<support::Screen> waits;
    {
        // The recorder exists only while the installer runs, and its screens are copied out before
        // the block ends and destroys it.
        support::KeyWaitRecorder recorder;
        result = run_installer("Z:\\SETUP.EXE");
        waits = recorder.screens();
    }
    // The global settings are put back before the first check, so that a failing ASSERT cannot
    // leave them changed for later tests in this process.
    support::restore_default_config();
    // The console output is fetched before the simulator is reset for the next test.
    const std::string console = sim::take_console_output();
    sim::reset();

    EXPECT_EQ(result, run_installed);
    ASSERT_FALSE(waits.empty());
    // The screen shown at the first wait for a key must be the introduction from the record, cell
    // for cell. The check above makes sure that there was such a wait.
    EXPECT_TRUE(std::equal(r.intro_screen, r.intro_screen + 4000, waits.front().cells.begin()));
    EXPECT_EQ(console, "Have fun\r\n");
    for (const Sample& s : files) {
        SCOPED_TRACE(s.name);
        const std::string installed = dir.file("c/GAME/NEW/" + s.name);
        ASSERT_TRUE(fs::exists(installed));
        EXPECT_EQ(testkit::read_host_file(installed), s.data);
        const support::DosStamp stamp{dos_time(s.hour, s.minute, s.second), dos_date(s.year, s.month, s.day)};
        EXPECT_EQ(support::dos_stamp_of(installed), stamp);
    }
}

// --- trees: directories walked into folders ---------------------------------

// The sample tree below root in the test's directory: three levels, an
// empty folder, and README.TXT and SOUND.DAT in two folders each.
void write_sample_tree(const testkit::TempDir& dir, const std::string& root) {
    const std::pair<const char*, Bytes> files[] = {
        {"README.TXT", testkit::text_bytes(900, 1)},
        {"DOCS/README.TXT", testkit::text_bytes(1200, 2)},
        {"DOCS/MANUAL.TXT", testkit::text_bytes(5000, 3)},
        {"SOUND/SOUND.DAT", testkit::random_bytes(3000, 4)},
        {"SOUND/MIDI/INTRO.MID", testkit::random_bytes(700, 5)},
        {"SOUND/MIDI/EXTRA/SOUND.DAT", testkit::random_bytes(10, 6)},
    };
    for (const auto& [name, bytes] : files) {
        const std::string path = dir.file(root + "/" + name);
        fs::create_directories(fs::path(path).parent_path());
        testkit::write_host_file(path, bytes);
    }
    // This folder holds no file, so no path above creates it. It shows that folders are stored in
    // their own right and not just implied by their files.
    fs::create_directories(dir.file(root + "/EMPTY"));
}

// Every file and folder below root, "DOCS/" for a folder.
std::vector<std::string> tree_below(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : ""));
    // Directory iteration has no fixed order, so the names are sorted before two trees can be
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

void set_mtime(const std::string& path, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    // Without following links, a symbolic link would get the time itself and its target would keep
    // its own. Unlike the version with separate parts, this one takes a finished host time.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(Build, ADirectoryGoesInWithItsTreeAndComesOutTheSame) {
    write_sample_tree(dir, "src/GAME");
    time_t when = 946684800;  // 2000-01-01, two seconds apart
    // The steps are two seconds because DOS stamps count in twos, so each file and folder gets a
    // stamp of its own, and one that was mixed up with another would show. Setting a time does not
    // alter the time of the folder above.
    for (const auto& e : fs::recursive_directory_iterator(dir.file("src"))) set_mtime(e.path().string(), when += 2);
    ASSERT_EQ(dosfx({"build", "-q", "-o", "OUT.EXE", "src/GAME"}).status, 0);

    const ToolRun list = dosfx({"list", "OUT.EXE"});
    ASSERT_EQ(list.status, 0) << list.err;
    // Files before folders, both by name, depth first.
    std::vector<std::string> names;
    // Steps through the listing by line breaks and keeps the part before the first blank of lines
    // that start with GAME. This works because names in the archive contain no blanks.
    for (std::size_t at = 0, next; (next = list.out.find('\n', at)) != std::string::npos; at = next + 1) {
        const std::string line = list.out.substr(at, next - at);
        if (line.starts_with("GAME")) names.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"GAME\\", "GAME\\README.TXT", "GAME\\DOCS\\", "GAME\\DOCS\\MANUAL.TXT",
                                        "GAME\\DOCS\\README.TXT", "GAME\\EMPTY\\", "GAME\\SOUND\\",
                                        "GAME\\SOUND\\SOUND.DAT", "GAME\\SOUND\\MIDI\\", "GAME\\SOUND\\MIDI\\INTRO.MID",
                                        "GAME\\SOUND\\MIDI\\EXTRA\\", "GAME\\SOUND\\MIDI\\EXTRA\\SOUND.DAT"}));
    // The six folders are GAME itself, DOCS, EMPTY, SOUND, MIDI and EXTRA.
    EXPECT_NE(list.out.find("6 files in 6 folders"), std::string::npos) << list.out;
    const ToolRun test = dosfx({"test", "OUT.EXE"});
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_NE(test.out.find("GAME\\SOUND\\MIDI\\EXTRA\\SOUND.DAT OK"), std::string::npos) << test.out;

    const ToolRun extract = dosfx({"extract", "-q", "OUT.EXE", "-d", "out"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(tree_below(dir.file("out/GAME")), tree_below(dir.file("src/GAME")));
    // The walk starts below GAME, so the stamps of its contents are compared, folders included,
    // while contents can be read for regular files alone.
    for (const auto& e : fs::recursive_directory_iterator(dir.file("src/GAME"))) {
        const std::string relative = fs::relative(e.path(), dir.file("src")).string();
        EXPECT_EQ(support::dos_stamp_of(dir.file("out/" + relative)), support::dos_stamp_of(e.path().string()))
            << relative;
        if (e.is_regular_file())
            EXPECT_EQ(testkit::read_host_file(dir.file("out/" + relative)), testkit::read_host_file(e.path().string()));
    }

    // The same tree made in another order gives the same installer.
    write_sample_tree(dir, "other/GAME");
    when = 946684800;
    // Walks the first tree again, not the new one, so each new file or folder gets the time that
    // its counterpart was given. Walked in its own order, the new tree could get the same times on
    // different names.
    for (const auto& e : fs::recursive_directory_iterator(dir.file("src")))
        set_mtime(dir.file("other/" + fs::relative(e.path(), dir.file("src")).string()), when += 2);
    ASSERT_EQ(dosfx({"build", "-q", "-o", "AGAIN.EXE", "other/GAME"}).status, 0);
    EXPECT_EQ(testkit::read_host_file(dir.file("AGAIN.EXE")), testkit::read_host_file(dir.file("OUT.EXE")));
}

TEST_F(Build, NamesAreMadeAndRefusedPerFolder) {
    write("src/A/long name.txt", testkit::text_bytes(10, 1));
    write("src/B/long name.txt", testkit::text_bytes(10, 2));
    write("src/sound files/x.txt", testkit::text_bytes(10, 3));
    // Without --rename, a folder name that is no DOS name is refused.
    ToolRun run = dosfx({"build", "-q", "-o", "OUT.EXE", "src/sound files"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("\"sound files\" is not a DOS 8.3 name"), std::string::npos) << run.err;
    // With it, each folder's names are made among that folder's own.
    run = dosfx({"build", "-o", "OUT.EXE", "--rename", "src/A", "src/B", "src/sound files"});
    ASSERT_EQ(run.status, 0) << run.err;
    const ToolRun list = dosfx({"list", "OUT.EXE"});
    // A and B both have ~1, since a name has to be unique within its folder and not in the whole
    // archive.
    for (const char* path : {"A\\LONGNA~1.TXT", "B\\LONGNA~1.TXT", "SOUNDF~1\\X.TXT"})
        EXPECT_NE(list.out.find(path), std::string::npos) << path << "\n" << list.out;
    // Two names that meet in one folder are refused, with the folder.
    write("src/C/README.TXT", testkit::text_bytes(10, 4));
    // This needs a host file system that tells capitals from small letters, so that the two names
    // are two files.
    write("src/C/readme.txt", testkit::text_bytes(10, 5));
    run = dosfx({"build", "-q", "-o", "OUT2.EXE", "src/C"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is also that of"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" in C;"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.file("OUT2.EXE")));
}

TEST_F(Build, TheIniFileNamesTargetFolders) {
    write("readme.txt", testkit::text_bytes(10, 1));
    write("manual.txt", testkit::text_bytes(10, 2));
    write("art/title.pcx", testkit::text_bytes(10, 3));
    // A folder line holds for the file lines after it until the next one, and an empty one goes
    // back to the top. The same host file may be listed twice, as readme.txt is, as long as the
    // targets differ. A directory, here art, goes in below the current folder with its own name.
    write("setup.ini",
          support::bytes_of("[files]\nfile = readme.txt\nfolder = DOCS\\MANUAL\nfile = manual.txt\n"
                            "file = readme.txt\nfolder = DATA\nfile = art\nfolder =\nfile = manual.txt\n"));
    const ToolRun run = dosfx({"build", "-q", "-o", "OUT.EXE", "--config", "setup.ini"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(dosfx({"extract", "-q", "OUT.EXE", "-d", "out"}).status, 0);
    // DOCS and DATA are listed though no folder line names DOCS alone: the folders above a target
    // are created with it.
    EXPECT_EQ(
        tree_below(dir.file("out")),
        (std::vector<std::string>{"DATA/", "DATA/ART/", "DATA/ART/TITLE.PCX", "DOCS/", "DOCS/MANUAL/",
                                  "DOCS/MANUAL/MANUAL.TXT", "DOCS/MANUAL/README.TXT", "MANUAL.TXT", "README.TXT"}));
}

TEST_F(Build, AnAutomaticRequirementCountsTheFolders) {
    // 5,000 bytes need two clusters, and the 10 bytes of TWO.TXT one. The empty folder C has no
    // file but still costs a cluster.
    write("src/A/ONE.TXT", testkit::text_bytes(5000, 1));
    write("src/A/B/TWO.TXT", testkit::text_bytes(10, 2));
    fs::create_directories(dir.file("src/A/C"));
    ASSERT_EQ(dosfx({"build", "-q", "-o", "OUT.EXE", "src/A"}).status, 0);
    // The margin, two clusters and one for the files, one for each folder,
    // and one for the four entries in folders, 32 bytes each.
    const uint32_t need = space_margin + 3 * 4096 + 3 * 4096 + 4096;
    EXPECT_EQ(record_of("OUT.EXE").required_bytes, static_cast<int32_t>(need));
    // Zero tells that the figure was computed and not chosen by the user.
    EXPECT_EQ(record_of("OUT.EXE").unused[fixed_requirement_mark], 0);
    // The same figure given as a number stays fixed.
    ASSERT_EQ(dosfx({"build", "-q", "-o", "FIXED.EXE", "--required", std::to_string(need), "src/A"}).status, 0);
    EXPECT_EQ(record_of("FIXED.EXE").required_bytes, static_cast<int32_t>(need));
    // The number is the same as the computed one, so the amount alone cannot show that the user
    // fixed it. The mark in the record makes the difference.
    EXPECT_EQ(record_of("FIXED.EXE").unused[fixed_requirement_mark], 1);
    ASSERT_EQ(dosfx({"build", "-q", "-o", "OTHER.EXE", "--required", std::to_string(need + 1), "src/A"}).status, 0);
    // A number that differs from the computed one needs no mark, as its value already sets it
    // apart.
    EXPECT_EQ(record_of("OTHER.EXE").unused[fixed_requirement_mark], 0);
}

// What lies in DIR where the tree goes: a folder that is there is used, a
// file or a link out of DIR where a folder goes is in the way, and nothing
// is extracted then.
TEST_F(Build, ExtractionKeepsToItsDirectory) {
    write_sample_tree(dir, "src/GAME");
    ASSERT_EQ(dosfx({"build", "-q", "-o", "OUT.EXE", "src/GAME"}).status, 0);
    struct Case {
        const char* name;
        // Prepares the output directory before the extraction. The function gets its full path,
        // and the two cases with links also use the fixture for the directory outside.
        std::function<void(const std::string& out)> arrange;
        int status;
        const char* needle;
    };
    const Case cases[] = {
        {"folders there already", [](const std::string& out) { fs::create_directories(out + "/GAME/SOUND"); }, 0, ""},
        {"a file where a folder goes",
         [](const std::string& out) {
             fs::create_directories(out + "/GAME");
             testkit::write_host_file(out + "/GAME/SOUND", {'x'});
         },
         1, "a file is in the way of the folder"},
        {"a link out of the directory where a folder goes",
         [this](const std::string& out) {
             // The link stands two levels down, below a real folder, so checking the top of the
             // tree alone would not find it.
             fs::create_directories(out + "/GAME");
             fs::create_directories(dir.file("elsewhere"));
             fs::create_directory_symlink(dir.file("elsewhere"), out + "/GAME/SOUND");
         },
         1, "leads outside"},
        {"a link out of the directory above the tree",
         [this](const std::string& out) {
             fs::create_directories(out);
             fs::create_directories(dir.file("elsewhere"));
             fs::create_directory_symlink(dir.file("elsewhere"), out + "/GAME");
         },
         1, "leads outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the output deletes a link in it and not what the link points to, so the outside
        // directory is cleared separately. Each case then starts from nothing.
        fs::remove_all(dir.file("out"));
        fs::remove_all(dir.file("elsewhere"));
        c.arrange(dir.file("out"));
        const ToolRun run = dosfx({"extract", "-q", "OUT.EXE", "-d", "out"});
        EXPECT_EQ(run.status, c.status) << run.err;
        // An empty needle is found in any text, so the first case effectively checks the status
        // alone.
        EXPECT_NE(run.err.find(c.needle), std::string::npos) << run.err;
        // Nothing may have been written through the link, not even an empty folder.
        if (fs::exists(dir.file("elsewhere"))) EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
        // README.TXT comes before SOUND in the archive. Its absence shows that the whole tree was
        // checked before the first file was written, and not that extraction stopped halfway.
        if (c.status != 0) EXPECT_FALSE(fs::exists(dir.file("out/GAME/README.TXT")));
    }
}

// A default destination that leaves no room for the longest path gets a
// warning: the installer would refuse it until the user types another.
TEST_F(Build, WarnsOfADestinationWithoutRoomForTheLongestPath) {
    // The longest path in the archive is 8 + 1 + 12 = 21 characters.
    write("src/ABCDEFGH/ABCDEFGH.TXT", std::string("x"));
    const std::string destination = "C:\\" + std::string(8, 'D') + "\\" + std::string(8, 'D') + "\\" +
                                    std::string(8, 'D') + "\\" + std::string(8, 'D') + "\\" + std::string(8, 'D') +
                                    "\\" + std::string(8, 'D') + "\\" + std::string(3, 'D');
    // Guards the arithmetic of the test. The destination has 3 + 6 * 9 + 3 = 60 characters, and
    // with a backslash and the longest path that makes 82. The expected message allows 20 below
    // it, so the limit is 81 and this is one too many.
    ASSERT_EQ(destination.size() + 1 + 21, 82u);
    ToolRun run = dosfx({"build", "-q", "-o", "OUT.EXE", "--destination", destination, "src/ABCDEFGH"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("leaves room for paths of 20 characters below it, and the longest is 21"), std::string::npos)
        << run.err;
    // Cutting one character from the destination gives 59 + 1 + 21 = 81, which just fits. The
    // output of the first build is still there, so this one has to be forced.
    run =
        dosfx({"build", "-q", "--force", "-o", "OUT.EXE", "--destination", destination.substr(0, 59), "src/ABCDEFGH"});
    EXPECT_EQ(run.err, "");
}

}  // namespace
