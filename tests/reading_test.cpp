// dosfx list, test and extract as archivists and scripts use them: padded
// and cut installers read as far as they go, damaged entries kept on
// request, entries chosen by name and wildcard, standard input and output,
// -q, and the JSON form read back by a JSON parser.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testkit/installer_image.h"
#include "support/shell.h"
#include "hostlib/reading/member_patterns.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

using support::ToolRun;

// The parentheses group the command in a subshell, so a redirection carried in args, such as "list
// - < CUT.EXE", belongs to the tool whatever run_in adds around it. args goes to the shell as it
// stands: a caller must quote wildcards and backslashes itself, or the shell would expand them
// before dosfx sees them.
ToolRun dosfx(const testkit::TempDir& dir, const std::string& args) {
    return support::run_in(dir.path(), "( " + support::quoted(DOSFX_TOOL) + " " + args + " )");
}

// One file of a test archive: the name in its record and the bytes it has to unpack to.
struct Member {
    std::string name;
    Bytes data;
};

std::vector<Member> members() {
    return {{"README.TXT", testkit::text_bytes(3000, 1)},
            {"GAME.EXE", testkit::random_bytes(9000, 2)},
            {"GAME.DAT", testkit::text_bytes(20000, 3)},
            {"SOUND.DAT", testkit::random_bytes(500, 4)},
            {"EMPTY", {}}};
}

// Clearing first makes files the whole archive, so entries[i] in the result belongs to files[i]
// and the entry count is files.size().
testkit::InstallerImage image_of(const std::vector<Member>& files) {
    testkit::InstallerImage image;
    image.entries.clear();
    for (const Member& m : files) image.entries.push_back(testkit::entry_for(m.name, m.data));
    return image;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Up to 1,023 bytes of padding are left out and the exit status stays 0; one byte more and the
// trailer counts as not found. The entries come out whole in both cases, because the records are
// still readable from the front.
TEST(Reading, PaddingOfATransferIsNotDamage) {
    struct Case {
        const char* name;
        Bytes padding;
        // True where the tool recognises the padding, false where there is too much of it and the
        // file is reported as damaged.
        bool left_out;
    };
    const Case cases[] = {
        {"ten Ctrl-Z", Bytes(10, 0x1A), true},
        {"1,023 zeros", Bytes(1023, 0x00), true},
        {"1,024 Ctrl-Z", Bytes(1024, 0x1A), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        testkit::InstallerImage image = image_of(members());
        // The padding goes behind the trailer, where the entry count would otherwise be the last
        // thing in the file.
        image.after_trailer = c.padding;
        testkit::write_host_file(dir.file("SETUP.EXE"), image.bytes());
        const ToolRun list = dosfx(dir, "list SETUP.EXE");
        const ToolRun test = dosfx(dir, "test SETUP.EXE");
        const ToolRun extract = dosfx(dir, "extract SETUP.EXE -d out");
        // Checked for the damaged case too: exit status 1 must not cost the user an entry that is
        // complete.
        for (const Member& m : members()) {
            EXPECT_TRUE(has(list.out, m.name)) << list.out;
            EXPECT_EQ(testkit::read_host_file(dir.file("out/" + m.name)), m.data) << m.name;
        }
        if (c.left_out) {
            EXPECT_EQ(list.status, 0) << list.err;
            EXPECT_EQ(test.status, 0) << test.err;
            EXPECT_EQ(extract.status, 0) << extract.err;
            // The message gives the count without a thousands separator, so the second case looks
            // for "1023 bytes" although its name says 1,023.
            EXPECT_TRUE(has(list.out, "the file ends in " + std::to_string(c.padding.size()) + " bytes of padding"))
                << list.out;
        } else {
            // The same fact moves from a note on standard output with status 0 to a complaint on
            // standard error with status 1, which still counts all five entries.
            EXPECT_EQ(list.status, 1);
            EXPECT_EQ(test.status, 1);
            EXPECT_EQ(extract.status, 1);
            EXPECT_TRUE(has(list.err, "archive truncated or damaged at byte")) << list.err;
            EXPECT_TRUE(has(list.err, "; 5 complete entries found")) << list.err;
        }
    }
}

// Cut at several points, an installer gives every entry that is complete,
// each checked against its CRC, and says where it stops, with exit 1.
TEST(Reading, ACutInstallerGivesEveryCompleteEntry) {
    // bytes(&layout) fills in the offsets while it lays out the file, so it has to run before the
    // cases below take their cutting points from layout.
    testkit::ImageLayout layout;
    const testkit::InstallerImage image = image_of(members());
    const Bytes whole = image.bytes(&layout);
    struct Case {
        const char* name;
        std::size_t length;
        std::size_t complete;
        std::string report;
    };
    // complete is the number of whole entries in front of the cut. A cut inside a record or the
    // trailer is reported by its distance from the last whole entry: record_offsets[2] + 5 gives
    // "5 bytes after entry 2". A cut inside packed data is reported at the offset of that entry's
    // record, with the entry counted from 1, so data_offsets[2] is entry 3. record_offsets[4] is
    // also the end of the fourth entry, hence no bytes left over.
    const std::vector<Case> cases = {
        {"inside the first record", layout.record_offsets[0] + 20, 0, "the file ends 20 bytes after entry 0"},
        {"inside the third record", layout.record_offsets[2] + 5, 2, "the file ends 5 bytes after entry 2"},
        {"inside the third entry's data", layout.data_offsets[2] + 100, 2,
         "at byte " + std::to_string(layout.record_offsets[2]) + ": entry 3: its packed data is cut short"},
        {"where the fourth entry ends", layout.record_offsets[4], 4, "the file ends where entry 4 ends"},
        {"one byte into the trailer", layout.trailer_offset + 1, 5, "the file ends 1 byte after entry 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(c.length));
        testkit::write_host_file(dir.file("SETUP.EXE"), cut);
        // The value a reader would get by taking the last two bytes for a little-endian count: the
        // shift binds tighter than the |, so this is low + high * 256.
        const unsigned junk = cut[cut.size() - 2] | cut[cut.size() - 1] << 8;
        const std::string found =
            std::to_string(c.complete) + (c.complete == 1 ? " complete entry" : " complete entries") + " found";
        // Only extract writes files, so the check of out/ waits until all three commands have run.
        // Each of them must give the same report and the same status.
        for (const char* command : {"list", "test", "extract -d out"}) {
            SCOPED_TRACE(command);
            const ToolRun run = dosfx(dir, std::string(command) + " SETUP.EXE");
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_TRUE(has(run.err, c.report)) << run.err;
            EXPECT_TRUE(has(run.err, found)) << run.err;
            // The last two bytes of a cut file are no count, and are never quoted as one.
            EXPECT_FALSE(std::regex_search(run.err, std::regex("entry [0-9]+ of [0-9]+"))) << run.err;
            EXPECT_FALSE(has(run.err, std::to_string(junk))) << run.err;
        }
        const std::vector<Member> all = members();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const fs::path path = dir.file("out/" + all[i].name);
            // The entry that the cut goes through must leave no file at all, not even a partial
            // one, because --keep-damaged is not given.
            EXPECT_EQ(fs::exists(path), i < c.complete) << all[i].name;
            if (i < c.complete) EXPECT_EQ(testkit::read_host_file(path.string()), all[i].data) << all[i].name;
        }
    }
}

// Two kinds of damage side by side: GAME.EXE decodes to the right length but fails its CRC, and
// ZEROS.BIN has a stream that ends long before its stated size. Without the option neither leaves
// a file; with it both do, and the exit status is 1 either way.
TEST(Reading, KeepDamagedWritesWhatTheEntryDecodesTo) {
    testkit::TempDir dir;
    testkit::ImageLayout layout;
    std::vector<Member> files = members();
    testkit::InstallerImage image = image_of(files);
    image.entries[1].crc16 ^= 0x1111;  // GAME.EXE: its bytes decode whole, their CRC differs
    testkit::ImageEntry relabelled = testkit::entry_for("ZEROS.BIN", Bytes(1000, 0));
    relabelled.original_size = 50000;  // its stream holds 1,000 bytes
    image.entries.push_back(relabelled);
    testkit::write_host_file(dir.file("SETUP.EXE"), image.bytes(&layout));

    // Run into a directory of its own, so that files kept by the second run cannot hide a file
    // wrongly left by this one.
    const ToolRun plain = dosfx(dir, "extract SETUP.EXE -d plain");
    EXPECT_EQ(plain.status, 1);
    EXPECT_FALSE(fs::exists(dir.file("plain/GAME.EXE")));
    EXPECT_FALSE(fs::exists(dir.file("plain/ZEROS.BIN")));

    const ToolRun kept = dosfx(dir, "extract --keep-damaged SETUP.EXE -d kept");
    EXPECT_EQ(kept.status, 1);
    EXPECT_TRUE(has(kept.out, "GAME.EXE     damaged (CRC ")) << kept.out;
    EXPECT_TRUE(has(kept.out, "kept as decoded (--keep-damaged)")) << kept.out;
    // Six files are the five of members() and ZEROS.BIN; the two damaged ones are both counted and
    // both kept.
    EXPECT_TRUE(has(kept.err, "2 of 6 files not extracted intact (2 damaged kept)")) << kept.err;
    EXPECT_EQ(testkit::read_host_file(dir.file("kept/GAME.EXE")), files[1].data);
    // How far the short stream decodes is left open: anything up to the stated 50,000 bytes
    // passes, provided that each byte is zero. The comparison value therefore takes its length
    // from the file itself.
    const Bytes zeros = testkit::read_host_file(dir.file("kept/ZEROS.BIN"));
    EXPECT_LE(zeros.size(), 50000u);
    EXPECT_EQ(zeros, Bytes(zeros.size(), 0));
    EXPECT_EQ(testkit::read_host_file(dir.file("kept/README.TXT")), files[0].data);
}

TEST(Reading, DosWildcardsMatchAsDosMatchesThem) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"GAME.EXE", "GAME.EXE", true},
        {"game.exe", "GAME.EXE", true},
        {"GAME.EX", "GAME.EXE", false},
        {"*.DAT", "GAME.DAT", true},
        {"*.DAT", "GAME.EXE", false},
        {"GAME.*", "GAME.EXE", true},
        {"GAME.*", "GAME", true},
        {"G*.D*", "GAME.DAT", true},
        {"*", "EMPTY", true},
        {"*", "GAME.EXE", true},
        {"*.*", "EMPTY", true},
        {"GAME", "GAME.EXE", false},
        {"GA*", "GAME.EXE", true},
        {"GA*X.EXE", "GAME.EXE", true},
        {"????.DAT", "GAME.DAT", true},
        {"????.DAT", "SOUND.DAT", false},
        {"?????.DAT", "GAME.DAT", true},
        {"GAME.???", "GAME.EX", true},
        {"*.", "EMPTY", true},
        {"*.", "GAME.EXE", false},
        {"SOUND\\*", "SOUND\\BOOM.VOC", true},
        {"sound/*.voc", "SOUND\\BOOM.VOC", true},
        {"SOUND\\*", "BOOM.VOC", false},
        {"*", "SOUND\\BOOM.VOC", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dosfx::dos_name_matches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(Reading, EntriesByNameStandardInputAndOutputAndQuiet) {
    testkit::TempDir dir;
    const std::vector<Member> files = members();
    testkit::write_host_file(dir.file("SETUP.EXE"), image_of(files).bytes());

    // The names come out in the archive's order, not in that of the arguments, and lower-case
    // patterns match upper-case names.
    const ToolRun names = dosfx(dir, "list -q SETUP.EXE '*.dat' readme.txt");
    EXPECT_EQ(names.status, 0) << names.err;
    EXPECT_EQ(names.out, "README.TXT\nGAME.DAT\nSOUND.DAT\n");

    // A pattern that matches nothing sets status 1 and is named on standard error, but the entries
    // that the other pattern chose are still extracted.
    const ToolRun unmatched = dosfx(dir, "extract SETUP.EXE -d out 'GAME.*' '*.VOC'");
    EXPECT_EQ(unmatched.status, 1);
    EXPECT_EQ(unmatched.err, "dosfx: SETUP.EXE: *.VOC: no entry of that name\n");
    EXPECT_EQ(unmatched.out, "GAME.EXE     OK\nGAME.DAT     OK\n");
    EXPECT_FALSE(fs::exists(dir.file("out/README.TXT")));
    EXPECT_EQ(testkit::read_host_file(dir.file("out/GAME.DAT")), files[2].data);

    // "-" reads the installer from standard input and -p writes the entries' bytes to standard
    // output. Nothing else may be mixed in, or the comparison below would fail.
    const ToolRun piped = dosfx(dir, "extract -p - SOUND.DAT README.TXT < SETUP.EXE");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    Bytes expected = files[0].data;  // in the archive's order
    expected.insert(expected.end(), files[3].data.begin(), files[3].data.end());
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), expected);

    // Here standard input is a pipe and not a redirected file, so the tool cannot seek in it. The
    // command is spelled out because cat has to stand inside the group in front of the tool, where
    // dosfx() has no place for it.
    const ToolRun from_pipe =
        support::run_in(dir.path(), "( cat SETUP.EXE | " + support::quoted(DOSFX_TOOL) + " test -q - )");
    EXPECT_EQ(from_pipe.status, 0) << from_pipe.err;
    EXPECT_EQ(from_pipe.out, "");

    // A file with no archive in it gives status 2, apart from the 1 that stands for damage or an
    // unmatched name. Read from "-", it is called "standard input" in the message.
    testkit::write_host_file(dir.file("CUT.EXE"), Bytes(3000, 'x'));
    const ToolRun not_one = dosfx(dir, "list - < CUT.EXE");
    EXPECT_EQ(not_one.status, 2);
    EXPECT_EQ(not_one.err,
              "dosfx: standard input: not an installer (no archive signature in its first 40,000 bytes)\n");

    const ToolRun directory = dosfx(dir, "list .");
    EXPECT_EQ(directory.status, 2);
    EXPECT_EQ(directory.err, "dosfx: .: not a regular file (a directory)\n");
}

// In an installer with folders a pattern names a path: SOUND\* takes what
// is in SOUND (and SOUND itself comes along), SOUND takes the folder with
// everything below it.
TEST(Reading, PatternsTakePathsInFolders) {
    testkit::TempDir dir;
    // create_directories makes the parents as well, so t/SOUND exists for BOOM.VOC without being
    // listed.
    for (const char* folder : {"t/SOUND/MIDI", "t/DATA"}) fs::create_directories(dir.file(folder));
    const Bytes boom = testkit::random_bytes(700, 9);
    testkit::write_host_file(dir.file("t/SOUND/BOOM.VOC"), boom);
    testkit::write_host_file(dir.file("t/SOUND/MIDI/INTRO.MID"), testkit::text_bytes(300, 2));
    testkit::write_host_file(dir.file("t/DATA/LEVEL.DAT"), testkit::text_bytes(900, 3));
    testkit::write_host_file(dir.file("t/GAME.EXE"), testkit::random_bytes(400, 4));
    // The archive takes the arguments' order and drops the t/ in front: the paths below begin with
    // SOUND. An ASSERT, since nothing after it means anything without T.EXE.
    ASSERT_EQ(dosfx(dir, "build -q -o T.EXE t/GAME.EXE t/DATA t/SOUND").status, 0);

    // The single quotes keep the backslash from the shell. The * takes BOOM.VOC and the folder
    // MIDI, which both lie directly in SOUND, but not INTRO.MID one level further down.
    const ToolRun in_sound = dosfx(dir, "list -q T.EXE 'sound\\*'");
    EXPECT_EQ(in_sound.status, 0) << in_sound.err;
    EXPECT_EQ(in_sound.out, "SOUND\\\nSOUND\\BOOM.VOC\nSOUND\\MIDI\\\n");
    const ToolRun whole = dosfx(dir, "list -q T.EXE SOUND");
    EXPECT_EQ(whole.out, "SOUND\\\nSOUND\\BOOM.VOC\nSOUND\\MIDI\\\nSOUND\\MIDI\\INTRO.MID\n");

    // SOUND itself is created because BOOM.VOC needs it; MIDI does not match *.VOC and so must not
    // appear.
    const ToolRun extract = dosfx(dir, "extract -q T.EXE -d out 'SOUND\\*.VOC'");
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(testkit::read_host_file(dir.file("out/SOUND/BOOM.VOC")), boom);
    EXPECT_FALSE(fs::exists(dir.file("out/GAME.EXE")));
    EXPECT_FALSE(fs::exists(dir.file("out/SOUND/MIDI")));

    const ToolRun piped = dosfx(dir, "extract -p T.EXE 'SOUND\\BOOM.VOC'");
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), boom);

    // The pattern matches INTRO.MID alone, and the two folders above it come along in front of it,
    // which makes three entries.
    const nlohmann::json j = nlohmann::json::parse(dosfx(dir, "list --json T.EXE 'SOUND\\MIDI\\*'").out);
    ASSERT_EQ(j["entries"].size(), 3u);
    EXPECT_EQ(j["entries"][0]["type"], "folder");
    EXPECT_EQ(j["entries"][0]["path"], "SOUND");
    EXPECT_EQ(j["entries"][1]["path"], "SOUND\\MIDI");
    EXPECT_EQ(j["entries"][2]["type"], "file");
    EXPECT_EQ(j["entries"][2]["path"], "SOUND\\MIDI\\INTRO.MID");
    EXPECT_EQ(j["entries"][2]["folder"], "SOUND\\MIDI");
    EXPECT_EQ(j["entries"][2]["name"], "INTRO.MID");
}

// Each JSON field is compared with the image and with the offsets that the image's own writer
// reports, so the tool's reading is not checked against itself.
TEST(Reading, JsonHoldsEveryFieldOfEveryRecord) {
    testkit::TempDir dir;
    testkit::ImageLayout layout;
    testkit::InstallerImage image = image_of(members());
    // In bits, 0x1905 is year 12 (from 1980), month 8, day 5, and 0x0800 is hour 1. The zero date
    // two lines further down has month 0 and day 0, so its "modified" has to be null.
    image.entries[0].file_date = 0x1905;  // 1992-08-05
    image.entries[0].file_time = 0x0800;  // 01:00:00
    image.entries[1].file_date = 0;       // no valid date
    // list still exits with 0 below because it does not decode the data; the test command later
    // finds the difference.
    image.entries[2].crc16 ^= 1;
    image.after_trailer = Bytes(7, 0x1A);
    const Bytes file = image.bytes(&layout);
    testkit::write_host_file(dir.file("SETUP.EXE"), file);

    const ToolRun list = dosfx(dir, "list --json SETUP.EXE");
    ASSERT_EQ(list.status, 0) << list.err;
    const nlohmann::json j = nlohmann::json::parse(list.out);
    EXPECT_EQ(j["schema"], 1);
    EXPECT_EQ(j["command"], "list");
    EXPECT_EQ(j["file"], "SETUP.EXE");
    EXPECT_EQ(j["file_size"], file.size());
    EXPECT_EQ(j["signature_offset"], layout.header_offset);
    // stored_count comes from the trailer, count from the records that were found; they agree in
    // an undamaged file.
    EXPECT_EQ(j["stored_count"], 5);
    EXPECT_EQ(j["count"], 5);
    EXPECT_EQ(j["padding"]["bytes"], 7);
    EXPECT_EQ(j["padding"]["byte"], 0x1A);
    EXPECT_TRUE(j["damage"].is_null());
    EXPECT_TRUE(j["unmatched"].empty());
    ASSERT_EQ(j["entries"].size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& e = j["entries"][i];
        const testkit::ImageEntry& r = image.entries[i];
        EXPECT_EQ(e["number"], i + 1);
        EXPECT_EQ(e["path"], r.name);
        EXPECT_EQ(e["folder"], "");
        EXPECT_EQ(e["name"], r.name);
        EXPECT_EQ(e["plain_name"], true);
        EXPECT_EQ(e["original_size"], r.original_size);
        // The packed size in a record includes the four bytes of the length field in front of the
        // stream.
        EXPECT_EQ(e["packed_size"], r.stream.size() + 4);
        // An empty entry has packed bytes but no original size to divide by, so its ratio is null
        // and not a number.
        if (r.original_size == 0)
            EXPECT_TRUE(e["ratio"].is_null());
        else
            EXPECT_DOUBLE_EQ(e["ratio"].get<double>(), double(r.stream.size() + 4) / r.original_size);
        EXPECT_EQ(e["dos_date"], r.file_date);
        EXPECT_EQ(e["dos_time"], r.file_time);
        EXPECT_EQ(e["crc16"], r.crc16);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", r.crc16);
        EXPECT_EQ(e["crc16_hex"], hex);
        EXPECT_EQ(e["record_offset"], layout.record_offsets[i]);
        EXPECT_EQ(e["data_offset"], layout.data_offsets[i]);
        EXPECT_EQ(e["length_field"], r.original_size);
        // The key "test" appears only after decoding, so the list form must not have it.
        EXPECT_FALSE(e.contains("test"));
    }
    EXPECT_EQ(j["entries"][0]["modified"], "1992-08-05T01:00:00");
    EXPECT_TRUE(j["entries"][1]["modified"].is_null());

    // GAME.* selects the second and third entries. NONE is reported under "unmatched" and the JSON
    // is still complete although the status is 1.
    const ToolRun test = dosfx(dir, "test --json SETUP.EXE 'GAME.*' NONE");
    EXPECT_EQ(test.status, 1);
    const nlohmann::json t = nlohmann::json::parse(test.out);
    EXPECT_EQ(t["command"], "test");
    EXPECT_EQ(t["unmatched"], nlohmann::json::array({"NONE"}));
    ASSERT_EQ(t["entries"].size(), 2u);
    EXPECT_EQ(t["entries"][0]["name"], "GAME.EXE");
    EXPECT_EQ(t["entries"][0]["test"], "ok");
    EXPECT_TRUE(t["entries"][0]["problem"].is_null());
    EXPECT_EQ(t["entries"][0]["decoded_crc16"], image.entries[1].crc16);
    EXPECT_EQ(t["entries"][1]["test"], "damaged");
    // decoded_crc16 is computed from the unpacked bytes. The record's value was changed with ^= 1
    // above, and a second ^ 1 gives back the true one.
    EXPECT_EQ(t["entries"][1]["decoded_crc16"], image.entries[2].crc16 ^ 1);
    EXPECT_TRUE(has(t["entries"][1]["problem"].get<std::string>(), "CRC"));

    // Ten bytes of the fourth entry's packed data remain, so three entries are complete and the
    // damage is placed at entry 4, at the offset of its record.
    testkit::write_host_file(dir.file("CUT.EXE"), Bytes(file.begin(), file.begin() + layout.data_offsets[3] + 10));
    const ToolRun cut = dosfx(dir, "list --json CUT.EXE");
    EXPECT_EQ(cut.status, 1);
    const nlohmann::json c = nlohmann::json::parse(cut.out);
    EXPECT_EQ(c["count"], 3);
    EXPECT_EQ(c["damage"]["entry"], 4);
    EXPECT_EQ(c["damage"]["offset"], layout.record_offsets[3]);
    EXPECT_TRUE(has(c["damage"]["message"].get<std::string>(), "3 complete entries found"));
}

}  // namespace
