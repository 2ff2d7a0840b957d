// Finding the appended archive in the installer's own file, reading its
// entry records, and walking and extracting all entries, through the
// simulated platform.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/archive.h"
#include "installer/dos_name.h"
#include "platform/sim/sim_platform.h"
#include "support/sim_extract.h"
#include "testkit/installer_image.h"
#include "testkit/lh5_stream_writer.h"
#include "unpack/extract.h"

using namespace support;
using namespace testkit;

namespace {

using Bytes = std::vector<uint8_t>;

// The signature with its last byte armed at run time, so that this test
// program holds no copy of the armed bytes as data.
Bytes armed_signature() {
    // Being volatile, the byte has to be read on each call, so the five bytes cannot be folded
    // into one constant.
    static volatile uint8_t last = 0x01;
    return {0x01, 0x56, 0x51, 0x58, last};
}

// The signature as a C string: five bytes and a NUL. The buffer is static and refilled with the
// same bytes by each call, so the pointer stays valid after the return.
const char* signature_text() {
    static char text[6];
    const Bytes s = armed_signature();
    std::copy(s.begin(), s.end(), text);
    text[5] = 0;
    return text;
}

// ---------------------------------------------------------------------------
// find_signature

TEST(FindSignature, ReportsTheFirstWholeOccurrenceAfterOffsetZero) {
    // Each case plants whole signatures in the buffer and lets count alone decide how much of them
    // the search may see.
    struct Case {
        const char* name;
        std::vector<std::size_t> at;  // where signatures are placed
        uint16_t count;               // bytes searched
        uint16_t expected;
    };
    const Case cases[] = {
        {"last offset at which it fits the window", {39995}, 40000, 39995},
        {"one further: only four of its bytes lie inside", {39996}, 40000, no_signature},
        {"the first of two", {300, 100}, 40000, 100},
        {"at offset 0", {0}, 40000, 0},
        {"at offset 0 and later: the first is at 0", {0, 500}, 40000, 0},
        {"beyond the bytes searched", {50}, 54, no_signature},
        {"ending exactly at the bytes searched", {50}, 55, 50},
        {"fewer bytes than the signature", {}, 4, no_signature},
        {"no bytes", {}, 0, no_signature},
        {"none at all", {}, 40000, no_signature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Five bytes longer than the largest count, so that a signature planted at 39996 still
        // fits the buffer (it ends at 40001) while its last byte lies outside the 40,000 bytes
        // searched.
        Bytes buffer(40005, 0x00);
        const Bytes s = armed_signature();
        // The offsets need not be in order: {300, 100} plants the later one first, and the search
        // must still report 100.
        for (std::size_t at : c.at) std::copy(s.begin(), s.end(), buffer.begin() + static_cast<long>(at));
        EXPECT_EQ(find_signature(signature_text(), buffer.data(), c.count), c.expected);
    }
}

// Checks that a failed comparison does not swallow a byte that could itself begin the signature.
TEST(FindSignature, RestartsAfterPartialMatches) {
    // 01 01 56 51 58 01: a match starts at the second byte; near misses with
    // a wrong last byte are skipped.
    Bytes buffer = {0x4D, 0x5A, 0x01, 0x56, 0x51, 0x58, 0x02, 0x01, 0x56,
                    0x51, 0x01, 0x01, 0x56, 0x51, 0x58, 0x01, 0x00};
    // Offset 2 fails on its fifth byte (02) and offset 7 on its fourth, the 01 at offset 10. That
    // 01 is tried as a start in its turn and fails on the 01 after it, which begins the real match
    // at 11.
    EXPECT_EQ(find_signature(signature_text(), buffer.data(), static_cast<uint16_t>(buffer.size())), 11);
}

// ---------------------------------------------------------------------------
// locate_archive

class Archive : public ::testing::Test {
  protected:
    // The simulated platform is global state, so it is reset on both sides of a test. Tests that
    // loop over cases call the reset themselves, as this runs once per test and not once per case.
    void SetUp() override { sim::reset(); }
    void TearDown() override { sim::reset(); }

    // Writes the installer file as Z:\SETUP.EXE and locates its archive.
    LocateResult locate(const Bytes& file) {
        // Each call replaces the file of the call before. The drive is mapped again as well,
        // because a test may have reset the platform in between.
        write_host_file(own_.file("SETUP.EXE"), file);
        EXPECT_TRUE(host::map_drive('Z', own_.path()));
        return locate_archive("Z:\\SETUP.EXE");
    }
    // Seeking by 0 from the current position reports where the handle stands without moving it.
    uint32_t position() { return seek_file(archive_walk.handle, 0, SeekOrigin::current); }

    // Lives as long as the fixture, so the installer file is still there while a test reads
    // through the archive handle.
    TempDir own_;
};

// The signature follows the program image, so program_size is also the offset at which the search
// should meet it. The one entry holds three bytes.
InstallerImage image_with_program(std::size_t program_size) {
    InstallerImage image;
    image.program = fake_program_image(program_size);
    image.entries.push_back(entry_for("FIRST.TXT", Bytes{'o', 'n', 'e'}));
    return image;
}

TEST_F(Archive, SignatureMustBeginWithinTheSearchedWindow) {
    struct Case {
        std::size_t program_size;
        bool found;
    };
    // 39995 is the last offset at which five bytes fit into the 40,000 searched; at 39996 the last
    // one falls outside. A size of 0 puts the signature at offset 0, which find_signature reports
    // as a hit but locate_archive must not take for an archive.
    const Case cases[] = {{100, true}, {2000, true}, {39995, true}, {39996, false}, {60000, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("program image of " + std::to_string(c.program_size) + " bytes");
        sim::reset();
        ImageLayout layout;
        const Bytes file = image_with_program(c.program_size).bytes(&layout);
        const LocateResult result = locate(file);
        EXPECT_EQ(result, c.found ? LocateResult::found : LocateResult::no_archive);
        if (!c.found) continue;
        // Locating has to leave the handle on the first entry record, because the walk reads on
        // from there without being told an offset.
        EXPECT_EQ(position(), layout.record_offsets[0]);
        EXPECT_EQ(archive_walk.file_length, file.size());
        ArchiveEntry record{};
        // Reads the raw bytes instead of calling read_entry_record, so the check depends only on
        // where the handle was left.
        ASSERT_EQ(read_bytes(archive_walk.handle, &record, sizeof record), sizeof record);
        EXPECT_STREQ(record.name, "FIRST.TXT");
    }
}

TEST_F(Archive, FirstOfTwoSignaturesIsTheArchive) {
    InstallerImage image = image_with_program(3000);
    const Bytes s = armed_signature();
    // Plants a signature inside the program image, ahead of the real one at 3000.
    std::copy(s.begin(), s.end(), image.program.begin() + 700);
    EXPECT_EQ(locate(image.bytes()), LocateResult::found);
    // 700 plus the 12 bytes that lie between the start of the signature and the first record.
    EXPECT_EQ(position(), 712u);
}

// Padding that a file transfer adds (one byte value, 0x1A or 0x00, up to
// 1,023 bytes) is left out only where the walk confirms the count in front
// of it exactly; anything else stays the count as stored.
TEST_F(Archive, TransferPaddingIsLeftOutWhereTheWalkConfirmsTheCountBeforeIt) {
    struct Case {
        const char* name;
        std::size_t entries;
        std::optional<uint16_t> stored;  // default: the entries
        Bytes behind;
        uint16_t padding;  // expected; 0: the count is the last two bytes
    };
    // A count below 256 ends in a zero byte that looks like padding itself. Three entries and one
    // padding zero end the file in 03 00 00: two zeros, of which only the last may go. The
    // 26-entry case is the reverse, since its count 1A 00 consists of both padding values and must
    // stay whole.
    const Case cases[] = {
        {"ten Ctrl-Z", 3, {}, Bytes(10, 0x1A), 10},
        {"one zero behind a count below 256", 3, {}, Bytes(1, 0x00), 1},
        {"1,023 zeros", 3, {}, Bytes(1023, 0x00), 1023},
        {"1,023 Ctrl-Z behind no entry at all", 0, {}, Bytes(1023, 0x1A), 1023},
        {"1,024 Ctrl-Z: more than a block", 3, {}, Bytes(1024, 0x1A), 0},
        {"blanks are no padding", 3, {}, Bytes(10, 0x20), 0},
        {"mixed zeros and Ctrl-Z", 3, {}, Bytes{0x00, 0x1A, 0x1A, 0x1A}, 0},
        {"a count that the records do not confirm", 3, 5, Bytes(10, 0x1A), 0},
        {"no padding, count below 256", 3, {}, {}, 0},
        {"no padding, 26 entries: the count ends in 0x00 after 0x1A", 26, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        InstallerImage image = image_with_program(1000);
        // Drops the entry that image_with_program put in, so that the number of records is exactly
        // c.entries, down to none.
        image.entries.clear();
        for (std::size_t i = 0; i < c.entries; ++i)
            image.entries.push_back(entry_for("F" + std::to_string(i) + ".TXT", text_bytes(100 + i, 1)));
        image.entry_count = c.stored;
        image.after_trailer = c.behind;
        ImageLayout layout;
        const Bytes file = image.bytes(&layout);
        ASSERT_EQ(locate(file), LocateResult::found);
        // Without entries there is no record offset to compare with; the handle then stands just
        // behind the 12-byte header, where a first record would be.
        EXPECT_EQ(position(), layout.record_offsets.empty() ? layout.header_offset + 12 : layout.record_offsets[0]);
        EXPECT_EQ(archive_walk.file_length, file.size() - c.padding);
        // The count as it reads when nothing is left out, low byte first. Ten blanks behind the
        // trailer make it 0x2020.
        const uint16_t last_two = static_cast<uint16_t>(file[file.size() - 2] | file[file.size() - 1] << 8);
        // Once padding is left out the count must be the true number of entries. Otherwise it is
        // whatever ends the file, even where that is plainly padding, as 0x1A1A is for the stored
        // count of 5.
        EXPECT_EQ(archive_walk.entry_count, c.padding != 0 ? image.entries.size() : last_two);
    }
}

// A file cut inside its last entry and then padded is not mended: the
// walk cannot confirm any count.
TEST_F(Archive, PaddingBehindACutArchiveStaysAsItIs) {
    InstallerImage image = image_with_program(1000);
    image.entries.push_back(entry_for("SECOND.TXT", text_bytes(3000, 2)));
    Bytes file = image.bytes();
    // Takes away the two-byte trailer and the 98 bytes in front of it, so no stored count is left
    // for the walk to confirm.
    file.resize(file.size() - 100);
    file.insert(file.end(), 60, 0x1A);
    ASSERT_EQ(locate(file), LocateResult::found);
    // The length still includes the 60 padding bytes, and the count is read from the last two of
    // them.
    EXPECT_EQ(archive_walk.file_length, file.size());
    EXPECT_EQ(archive_walk.entry_count, 0x1A1A);
}

TEST_F(Archive, EntryCountIsTheFileLastTwoBytesAsStored) {
    struct Case {
        uint16_t stored;
        Bytes behind;  // appended after the trailer
        uint16_t expected;
    };
    // The image holds one entry throughout, so most of these counts are wrong on purpose: locating
    // succeeds all the same and passes the number on. 0x7FFF, 0x8000 and 0xFFFF would show a count
    // treated as signed. In the last case the file ends in 01 00 99 00 80, and its last two bytes
    // read as 0x8000.
    const Case cases[] = {
        {0, {}, 0},
        {1, {}, 1},
        {0x7FFF, {}, 0x7FFF},
        {0x8000, {}, 0x8000},
        {0xFFFF, {}, 0xFFFF},
        // Bytes behind the trailer are taken for the count.
        {1, {0x34, 0x12}, 0x1234},
        {1, {0x99, 0x00, 0x80}, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        sim::reset();
        InstallerImage image = image_with_program(1000);
        image.entry_count = c.stored;
        image.after_trailer = c.behind;
        ASSERT_EQ(locate(image.bytes()), LocateResult::found);
        EXPECT_EQ(archive_walk.entry_count, c.expected);
    }
}

TEST_F(Archive, SearchBufferIsObtainedAndReleased) {
    const Bytes file = image_with_program(1000).bytes();
    // One byte less than the 40,000-byte search buffer needs; the shortage must be told apart from
    // a file without an archive.
    sim::set_memory_budget(39999);
    EXPECT_EQ(locate(file), LocateResult::no_memory);
    sim::reset();
    sim::set_memory_budget(40000);
    EXPECT_EQ(locate(file), LocateResult::found);
    // Released: the whole budget is free again.
    void* block = obtain_block(40000);
    // Would fail if the search had kept its buffer, since the budget has room for just one block
    // of this size.
    EXPECT_NE(block, nullptr);
    release_block(block);
}

TEST_F(Archive, MissingOwnFileHasNoArchive) {
    // The drive is mapped to an existing directory, so what fails is the missing file and not the
    // drive letter. The result is the same as for a file without a signature.
    ASSERT_TRUE(host::map_drive('Z', own_.path()));
    EXPECT_EQ(locate_archive("Z:\\ABSENT.EXE"), LocateResult::no_archive);
}

// The installer's own copy of the signature is stored unarmed: the armed
// bytes occur nowhere in the compiled core, so no build of the installer
// can find itself.  The search arms it in memory each time.
TEST_F(Archive, StoredSignatureIsNeverFound) {
    // Resolves the running test program through /proc and looks for the core library one directory
    // above the program's own.
    const std::filesystem::path library =
        std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "libdosfx_core.a";
    // In another build layout the library may lie elsewhere; the test is then skipped, not failed.
    if (!std::filesystem::exists(library)) GTEST_SKIP() << "no " << library;
    const Bytes core = read_host_file(library.string());
    const Bytes armed = armed_signature();
    Bytes unarmed = armed;
    unarmed[4] = 0x02;
    EXPECT_EQ(std::search(core.begin(), core.end(), armed.begin(), armed.end()), core.end());
    // Gives the check before it its meaning: the stored form is present, so the bytes searched
    // really are those that hold the signature.
    EXPECT_NE(std::search(core.begin(), core.end(), unarmed.begin(), unarmed.end()), core.end());

    // A file that is nothing but the core has no archive, however often the
    // signature has been armed before.
    for (int run = 0; run < 2; ++run) {
        sim::reset();
        // Runs a successful search first, so that the signature has been armed in this process
        // before the core's own bytes are searched.
        EXPECT_EQ(locate(image_with_program(500).bytes()), LocateResult::found);
        sim::reset();
        // Cut to the 40,000 bytes that the search looks at.
        Bytes image(core.begin(), core.begin() + static_cast<long>(std::min<std::size_t>(core.size(), 40000)));
        // Two zero bytes stand where the entry count would be.
        image.push_back(0);
        image.push_back(0);
        EXPECT_EQ(locate(image), LocateResult::no_archive);
    }
}

// ---------------------------------------------------------------------------
// Entry records

TEST(DosName, OnlyPlainDosFileNamesPass) {
    struct Case {
        const char* name;
        bool plain;
    };
    // The limits are eight name and three extension characters. Device names count with any
    // extension and in either case, but only as the whole name part: CON.TXT fails while CONX,
    // NULL.TXT, COM5 and LPT4 pass. "\x01" and "A" are separate literals because a hex escape
    // takes in every hex digit that follows, and "\x01A" would be one character.
    const Case cases[] = {
        {"A", true},
        {"README.TXT", true},
        {"ABCDEFGH.TXT", true},
        {"readme.txt", true},  // DOS folds the case itself
        {"A.B", true},
        {"$$$.TMP", true},
        {"{X}~!#%&.'()", true},
        {"@^_`-.-", true},
        {"\x80\xFF\xE9.\xA0", true},
        {"CONFIG.SYS", true},
        {"CONX", true},
        {"COM5", true},
        {"LPT4", true},
        {"NULL.TXT", true},
        {"CLOCK.TXT", true},
        {"AUXI.LOG", true},
        {"", false},
        {".", false},
        {"..", false},
        {"..\\AUTOEXEC.BAT", false},
        {"SUB\\FILE.TXT", false},
        {"SUB/FILE.TXT", false},
        {"\\FILE.TXT", false},
        {"C:FILE.TXT", false},
        {"C:\\FILE.TXT", false},
        {"CON", false},
        {"con", false},
        {"NUL", false},
        {"PRN", false},
        {"AUX", false},
        {"COM1", false},
        {"COM2", false},
        {"COM3", false},
        {"COM4", false},
        {"LPT1", false},
        {"LPT2", false},
        {"LPT3", false},
        {"CLOCK$", false},
        {"CON.TXT", false},
        {"nul.dat", false},
        {"Lpt1.Doc", false},
        {"ABCDEFGHI", false},  // nine name characters
        {"ABCDEFGHI.TX", false},
        {"A.BCDE", false},  // four extension characters
        {"A.", false},
        {".TXT", false},
        {"A.B.C", false},
        {"A B.TXT", false},
        {"A*.TXT", false},
        {"A?.TXT", false},
        {"A\"B", false},
        {"A+B", false},
        {"A,B", false},
        {"A;B", false},
        {"A=B", false},
        {"A[B]", false},
        {"A|B", false},
        {"A<B>", false},
        {"\x01"
         "A",
         false},
        {"A\x7F", false},
    };
    for (const Case& c : cases) {
        char field[13] = {};
        // Fills the field as a record does: a short name is padded with NULs, while one of 13
        // characters or more is cut and leaves no NUL. "..\\AUTOEXEC.BAT" has 15, so only its
        // first 13 arrive.
        std::strncpy(field, c.name, sizeof field);
        EXPECT_EQ(is_plain_dos_name(field, sizeof field), c.plain) << '"' << c.name << '"';
    }
    // Thirteen name bytes and no NUL among them.
    char full[13];
    std::memset(full, 'A', sizeof full);
    EXPECT_FALSE(is_plain_dos_name(full, sizeof full));
}

// Adds the walk over the records to the fixture that locates the archive.
class EntryRecords : public Archive {
  protected:
    // Locates the image and reads its records in turn, moving on by the
    // records' sizes; the statuses, in order, for entry_count records.
    std::vector<EntryStatus> walk(const Bytes& file, std::vector<ArchiveEntry>* records = nullptr,
                                  std::vector<uint32_t>* offsets = nullptr) {
        std::vector<EntryStatus> statuses;
        // An empty result means that the archive was not found, which no expected list in these
        // tests matches.
        if (locate(file) != LocateResult::found) return statuses;
        // The count comes from the file and may be far above the entries present; the limit of 100
        // keeps a wrong one from running long.
        for (uint16_t i = 0; i < archive_walk.entry_count && i < 100; ++i) {
            ArchiveEntry record{};
            uint32_t data_offset = 0;
            const EntryStatus status = read_entry_record(&record, &data_offset);
            statuses.push_back(status);
            if (records) records->push_back(record);
            if (offsets) offsets->push_back(data_offset);
            // A bad name leaves the sizes usable, so the next record can still be reached. After a
            // cut record or cut data there is no next position to go to, and the failing status
            // ends the list.
            if (status != EntryStatus::ok && status != EntryStatus::bad_name) break;
            advance_to_next_entry(record, data_offset);
        }
        return statuses;
    }
};

TEST_F(EntryRecords, SoundRecordsReadWithTheirPackedDataPosition) {
    InstallerImage image;
    ImageEntry a = entry_for("ABCDEFGH.TXT", text_bytes(5000, 1));  // fills 12 bytes, NUL 13th
    // Two different values, so that time and date read in each other's place would show.
    a.file_time = 0x0800;
    a.file_date = 0x1905;
    image.entries = {a, entry_for("B", Bytes{}), entry_for("readme.doc", random_bytes(300, 2))};
    ImageLayout layout;
    const Bytes file = image.bytes(&layout);
    std::vector<ArchiveEntry> records;
    std::vector<uint32_t> offsets;
    EXPECT_EQ(walk(file, &records, &offsets),
              (std::vector<EntryStatus>{EntryStatus::ok, EntryStatus::ok, EntryStatus::ok}));
    ASSERT_EQ(records.size(), 3u);
    // The explicit length of 13 takes the closing NUL into the comparison, which a C string
    // comparison would not do.
    EXPECT_EQ(std::string(records[0].name, 13), std::string("ABCDEFGH.TXT\0", 13));
    EXPECT_EQ(records[0].file_time, 0x0800);
    EXPECT_EQ(records[0].file_date, 0x1905);
    EXPECT_EQ(records[0].original_size, 5000u);
    // The packed size counts the 4-byte length field in front of the stream as well as the stream.
    EXPECT_EQ(records[0].packed_size, 4 + image.entries[0].stream.size());
    // The CRC is that of the original bytes, not of the packed stream.
    EXPECT_EQ(records[0].crc16, crc16_arc(text_bytes(5000, 1)));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(offsets[i], layout.data_offsets[i]);
}

TEST_F(EntryRecords, CutAndInconsistentArchivesAreReported) {
    struct Case {
        const char* name;
        std::function<Bytes()> build;
        std::vector<EntryStatus> expected;
    };
    using S = EntryStatus;
    // Two sound entries as the common start. Each case changes one thing in its own copy, so a
    // status that differs from ok comes from that change.
    auto two = [] {
        InstallerImage image;
        image.entries = {entry_for("ONE.TXT", text_bytes(3000, 3)), entry_for("TWO.TXT", text_bytes(2000, 4))};
        return image;
    };
    const Case cases[] = {
        {"a count above the entries present meets the trailer",
         [&] {
             InstallerImage image = two();
             // The third read begins at the trailer, where only two bytes are left.
             image.entry_count = 3;
             return image.bytes();
         },
         {S::ok, S::ok, S::record_cut_short}},
        {"the file ends inside a record",
         [&] {
             ImageLayout layout;
             Bytes file = two().bytes(&layout);
             // Keeps the first 20 bytes of the second record and puts a new trailer behind them,
             // so the count still promises two entries.
             file.resize(layout.record_offsets[1] + 20);
             file.push_back(2);  // a count where the trailer would be
             file.push_back(0);
             return file;
         },
         {S::ok, S::record_cut_short}},
        {"packed data running past the trailer",
         [&] {
             InstallerImage image = two();
             // The true size is the stream plus its 4-byte length field; 5 claims one byte of the
             // trailer.
             image.entries[1].packed_size = static_cast<uint32_t>(image.entries[1].stream.size() + 5);
             return image.bytes();
         },
         {S::ok, S::data_cut_short}},
        {"packed data ending exactly at the trailer",
         [&] {
             InstallerImage image = two();
             // The same size that the entry has by default, given outright as the counterpart of
             // the case above: data may touch the trailer but not enter it.
             image.entries[1].packed_size = static_cast<uint32_t>(image.entries[1].stream.size() + 4);
             return image.bytes();
         },
         {S::ok, S::ok}},
        {"packed data too short for its own length field",
         [&] {
             InstallerImage image = two();
             // One byte less than the 4-byte length field that every entry's packed data begins
             // with.
             image.entries[0].packed_size = 3;
             return image.bytes();
         },
         {S::data_cut_short}},
        {"a packed size far beyond the file",
         [&] {
             InstallerImage image = two();
             // Large enough to wrap a 32-bit end position: 0x1000 + 0xFFFFFFF0 comes out as 0xFF0,
             // which would look like a place inside the file.
             image.entries[0].packed_size = 0xFFFFFFF0u;
             return image.bytes();
         },
         {S::data_cut_short}},
        {"a name that is no plain DOS name; the walk goes on",
         [&] {
             InstallerImage image = two();
             image.entries[0].name = "..\\EVIL.BAT";
             return image.bytes();
         },
         {S::bad_name, S::ok}},
        {"a device name",
         [&] {
             InstallerImage image = two();
             image.entries[1].name = "CON.TXT";
             return image.bytes();
         },
         {S::ok, S::bad_name}},
        {"a name of 13 bytes without its NUL",
         [&] {
             InstallerImage image = two();
             // Thirteen letters fill the name field to its last byte, leaving no room for the NUL.
             image.entries[1].name = "ABCDEFGHIJKLM";
             return image.bytes();
         },
         {S::ok, S::bad_name}},
        {"an empty name",
         [&] {
             InstallerImage image = two();
             image.entries[0].name = "";
             return image.bytes();
         },
         {S::bad_name, S::ok}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        // Compares the length of the list too, so a walk that goes on after a fatal status, or
        // stops at a bad name, fails here.
        EXPECT_EQ(walk(c.build()), c.expected);
    }
}

// ---------------------------------------------------------------------------
// The whole walk: every entry extracted from the one archive handle.

TEST_F(EntryRecords, EveryEntryOfAnArchiveExtractsFromTheOneHandle) {
    struct File {
        const char* name;
        Bytes data;
    };
    // More than 16 bits can count: a size cut to 16 bits would come out as 4,464.
    Bytes runs(70000, 'R');
    // The sizes lie around the 8,192-byte reach of a match (8,192 and 8,193) and far beyond it,
    // next to an empty file and one of a single byte. MIXED.BIN puts 12,000 random bytes at offset
    // 9,000 of a text, so that one stream has to carry both kinds of data.
    const std::vector<File> files = {
        {"EMPTY.DAT", {}},
        {"ONE.BIN", {0x42}},
        {"TEXT.TXT", text_bytes(8193, 31)},
        {"RANDOM.BIN", random_bytes(16000, 32)},
        {"RUNS.DAT", runs},
        {"MIXED.BIN",
         [] {
             Bytes b = text_bytes(40000, 33);
             const Bytes r = random_bytes(12000, 34);
             b.insert(b.begin() + 9000, r.begin(), r.end());
             return b;
         }()},
        {"EIGHT.K", text_bytes(8192, 35)},
        {"LAST.TXT", text_bytes(777, 36)},  // its allowance reaches past the end of the file
    };
    InstallerImage image;
    for (const File& f : files) image.entries.push_back(entry_for(f.name, f.data));
    const Bytes file = image.bytes();

    // The whole archive is walked once per decoder, from a fresh platform and into a fresh
    // directory, so files written by one decoder cannot pass for the other's.
    for (bool fast : decoder_paths()) {
        SCOPED_TRACE(decoder_name(fast));
        sim::reset();
        select_decoder(fast);
        TempDir destination;
        ASSERT_EQ(locate(file), LocateResult::found);
        ASSERT_TRUE(host::map_drive('C', destination.path()));
        // The loop below pairs records with files by index, so a wrong count ends the test here.
        ASSERT_EQ(archive_walk.entry_count, files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].name);
            ArchiveEntry record{};
            uint32_t data_offset = 0;
            ASSERT_EQ(read_entry_record(&record, &data_offset), EntryStatus::ok);
            // Every third entry is skipped, as an answered overwrite question would.
            if (i % 3 != 2) {
                const std::string target = std::string("C:\\") + record.name;
                // Gets the handle but no offset: it relies on read_entry_record having left the
                // handle at the packed data.
                const ExtractOutcome extracted = extract_selected(archive_walk.handle, target.c_str(),
                                                                  record.packed_size, record.original_size, nullptr);
                EXPECT_EQ(extracted.result, ExtractResult::ok);
                EXPECT_EQ(extracted.crc, record.crc16);
                // Compares the written file itself, beyond the result and the CRC that the decoder
                // reports.
                EXPECT_EQ(read_host_file(destination.file(record.name)), files[i].data);
            }
            // Needed after an extraction and after a skip alike. The position is worked out from
            // data_offset and the record, not from wherever the handle was left. Entries 2 and 5,
            // which are skipped, show that the next record is reached without unpacking.
            advance_to_next_entry(record, data_offset);
        }
        // After the last entry the handle must stand exactly at the two-byte entry count.
        EXPECT_EQ(seek_file(archive_walk.handle, 0, SeekOrigin::current), file.size() - 2);
    }
    // The choice of decoder outlasts the loop, so the fast one is selected again for the tests
    // that follow.
    select_decoder(true);
}

}  // namespace
