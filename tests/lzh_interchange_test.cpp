// LHA archives in and out: dosfx export writes an installer's files as an
// .lzh that lhasa, 7-Zip, bsdtar and jlha all list, test and extract with
// every file and date intact; dosfx build --import takes jlha's archives
// (header levels 0 to 2, -lh5- to -lh7- and stored) and dosfx's own, with
// -lh5- streams copied as they stand.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "installer/archive.h"
#include "support/peer_tools.h"
#include "support/shell.h"
#include "support/windows_run.h"
#include "testkit/installer_image.h"
#include "testkit/lzh_reader.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

using support::quoted;
using support::ToolRun;

// The streams of an installer's entries by name, as its records lay them out.
std::map<std::string, Bytes> installer_streams(const Bytes& file) {
    const auto& signature = testkit::signature_bytes;
    // Without a signature the search ends at the file's size, the loop below does not run and the
    // map stays empty; a later at() on it then throws and fails the test.
    std::size_t at = std::search(file.begin(), file.end(), signature.begin(), signature.end()) - file.begin();
    // The first record starts 12 bytes after the beginning of the signature.
    at += 12;
    std::map<std::string, Bytes> streams;
    // Goes on while a whole record and two more bytes fit, so the last bytes of the file are not
    // read as a record.
    while (at + sizeof(ArchiveEntry) + 2 <= file.size()) {
        ArchiveEntry entry{};
        // Copied out because a record can start at any byte offset, which need not suit the
        // structure's alignment.
        std::memcpy(&entry, file.data() + at, sizeof entry);
        at += sizeof entry;
        // A name that fills its field has no terminator, hence the bounded length. packed_size
        // includes four bytes in front of the stream, which are left out here but stepped over
        // below. With two entries of one name the later would win, so this serves installers whose
        // names differ.
        streams[std::string(entry.name, strnlen(entry.name, sizeof entry.name))] =
            Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                  file.begin() + static_cast<std::ptrdiff_t>(at + entry.packed_size));
        at += entry.packed_size;
    }
    return streams;
}

using support::LhaReader;
using support::with_each_lha_reader;

// Each test has its own temporary directory. Commands run inside it and use relative names, while
// the helpers turn the same names into full paths, so both sides speak of the same files. Samples
// are written with fixed dates first, then packed, exported or imported by the tool, and finally
// compared with what lies in the directory.
class Lzh : public ::testing::Test {
  protected:
    testkit::TempDir dir;

    ToolRun sh(const std::string& command) const { return support::run_in(dir.path(), command); }
    // Only the tool's path is quoted; arguments reach the shell as they are, so callers quote
    // names with special characters themselves.
    ToolRun dosfx(const std::string& arguments) const { return sh(quoted(DOSFX_TOOL) + " " + arguments); }

    // A file with a modification time in local time (even seconds, as DOS
    // keeps them).
    void make(const std::string& name, const Bytes& bytes, int year, int month, int day, int hour, int minute) const {
        // Lets a name such as sub/LAST.TXT bring its folder with it.
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        testkit::write_host_file(dir.file(name), bytes);
        std::tm local{};
        // std::tm counts years from 1900 and months from 0, so July 1994 becomes 94 and 6.
        local.tm_year = year - 1900, local.tm_mon = month - 1, local.tm_mday = day;
        // The -1 lets mktime work out whether daylight saving time applies on that date.
        local.tm_hour = hour, local.tm_min = minute, local.tm_sec = 42, local.tm_isdst = -1;
        const time_t when = std::mktime(&local);
        const timespec times[2] = {{when, 0}, {when, 0}};
        // Done after the writing, which would itself set the time to now. A failed ASSERT leaves
        // this function only, not the calling test.
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
    }
    time_t mtime(const std::string& name) const {
        struct stat info {};
        // -1 stands for a file that cannot be examined.
        return ::stat(dir.file(name).c_str(), &info) == 0 ? info.st_mtime : -1;
    }
    Bytes read(const std::string& name) const { return testkit::read_host_file(dir.file(name)); }

    // Four files: text, a larger one that packs in several blocks, an
    // empty one and one with DOS punctuation in its name.
    std::vector<std::string> make_samples() const {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "Line " + std::to_string(i) + " of the readme.\r\n";
        make("README.TXT", Bytes(text.begin(), text.end()), 1994, 7, 1, 12, 30);
        Bytes big;
        // A fixed seed and wrapping 32-bit arithmetic give the same bytes in each run, so results
        // can be compared between runs.
        uint32_t seed = 7;
        for (int i = 0; i < 150000; ++i) {
            seed = seed * 1103515245 + 12345;
            // In each 512 bytes, the first 300 are pseudo-random values from 0 to 15 and the other
            // 212 follow a regular count, so the data shrinks when packed but not to almost
            // nothing.
            big.push_back(static_cast<uint8_t>(i % 512 < 300 ? (seed >> 16) & 0x0F : i % 251));
        }
        make("GAME.DAT", big, 2003, 12, 24, 18, 5);
        make("EMPTY.CFG", {}, 1980, 1, 1, 0, 0);
        // Late, but not beyond 2106, where the 32-bit Unix times of lhasa
        // and of level-2 headers end.
        make("A_B-C.$$$", Bytes(1000, 'x'), 2099, 12, 31, 23, 58);
        // In the order in which the tests pass them to the tool; the order test expects the same
        // sequence in the listing.
        return {"README.TXT", "GAME.DAT", "EMPTY.CFG", "A_B-C.$$$"};
    }
    std::string list_of(const std::vector<std::string>& names) const {
        std::string list;
        // Each name brings its own leading blank, so the list can follow an option directly.
        // Quoting matters for A_B-C.$$$, where the shell would replace $$ by its process number.
        for (const std::string& n : names) list += " " + quoted(n);
        return list;
    }
    // The files extracted into sub are the samples, byte for byte and
    // (unless the reader sets no dates) dated alike.  Names are compared as
    // DOS compares them: lhasa writes the names of an MS-DOS archive in
    // lower case.
    void expect_same_files(const std::string& sub, const std::vector<std::string>& names, bool dated = true) const {
        // Maps the upper-case name to the path as it really is on disk, which is needed to open
        // the file on a case-sensitive system.
        std::map<std::string, std::string> found;
        for (const auto& e : fs::directory_iterator(dir.file(sub))) {
            std::string upper = e.path().filename().string();
            // toupper is undefined for negative values, and a plain char above 127 can be
            // negative.
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            found[upper] = sub + "/" + e.path().filename().string();
        }
        // Catches additional files, which the loop over the expected names would not notice.
        EXPECT_EQ(found.size(), names.size());
        for (const std::string& n : names) {
            SCOPED_TRACE(sub + "/" + n);
            // Stops before found[n], which would add an empty path for a missing name.
            ASSERT_TRUE(found.count(n));
            EXPECT_EQ(read(found[n]), read(n));
            if (dated) EXPECT_EQ(mtime(found[n]), mtime(n));
        }
    }
};

// The archive is checked twice: member by member against the installer's own records, then by each
// installed LHA program, which must list, test and extract it. The first part needs no outside
// tool and runs even where the second is skipped.
TEST_F(Lzh, ExportIsReadByEveryLhaTool) {
    const std::vector<std::string> names = make_samples();
    ASSERT_EQ(dosfx("build -q -o INSTALL.EXE" + list_of(names)).status, 0);
    const ToolRun exported = dosfx("export INSTALL.EXE -o FILES.LZH");
    ASSERT_EQ(exported.status, 0) << exported.err;

    // The streams are the installer's, byte for byte.
    const std::map<std::string, Bytes> streams = installer_streams(read("INSTALL.EXE"));
    // Read by the test kit's reader, so this check does not rest on the tool's own view of what it
    // wrote.
    const std::vector<testkit::LzhMember> members = testkit::read_lzh_file(dir.file("FILES.LZH"));
    ASSERT_EQ(members.size(), names.size());
    for (const testkit::LzhMember& m : members) {
        EXPECT_EQ(m.level, 1);
        // A file without bytes is stored, as there is nothing to pack; the other three samples are
        // packed.
        EXPECT_EQ(m.method, m.original_size == 0 ? "-lh0-" : "-lh5-");
        EXPECT_EQ(m.packed, streams.at(m.name)) << m.name;
    }

    const int ran = with_each_lha_reader([&](const LhaReader& r) {
        const std::string out = std::string("out_") + r.program;
        // One directory for each reader, so files extracted by one cannot pass for those of
        // another.
        fs::create_directories(dir.file(out));
        // The reader's commands are shell text that takes the archive from A and, for extraction,
        // the target directory from D.
        const ToolRun listed = sh("A=FILES.LZH && " + r.list);
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::string listing = listed.out;
        // Readers may list names in lower case, while the samples' names are in upper case.
        for (char& c : listing) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& n : names) EXPECT_NE(listing.find(n), std::string::npos) << n << "\n" << listed.out;
        const ToolRun tested = sh("A=FILES.LZH && " + r.test);
        EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
        const std::string said = tested.out + tested.err;
        // The exit status is not relied on alone: the output is searched as well, and "rror"
        // matches both "Error" and "error".
        EXPECT_EQ(said.find("rror"), std::string::npos) << said;
        EXPECT_EQ(said.find("CRC"), std::string::npos) << said;
        const ToolRun extracted = sh("A=FILES.LZH D=" + quoted(dir.file(out)) + " && " + r.extract);
        EXPECT_EQ(extracted.status, 0) << extracted.out << extracted.err;
        // jlha sets no dates on the files it extracts; its listing shows them.
        expect_same_files(out, names, r.dates);
        if (!r.dates)
            for (const std::string& n : names) {
                const time_t when = mtime(n);
                std::tm local{};
                localtime_r(&when, &local);
                char date[32];
                // Gives, for instance, "Jul 01  1994" with two blanks before the year, which must
                // match the listing to the letter.
                std::strftime(date, sizeof date, "%b %d  %Y", &local);
                EXPECT_NE(listed.out.find(std::string(date)), std::string::npos) << n << " " << date << "\n"
                                                                                 << listed.out;
            }
    });
    // Reached with 0 when the callback ran for no reader; the test is then reported as skipped,
    // not as passed.
    if (ran == 0) SKIP_WITHOUT_PEER("no LHA reader is installed");
}

// A tree: three levels, an empty folder, two files of one name.
struct TreeSample {
    // The trailing "/" is what the loops test to tell a folder from a file, and tree_of forms its
    // keys in the same way.
    const char* path;  // below the tree's top, "" for a folder's own trailing "/"
    int size;
};
// README.TXT and SOUND.DAT each occur in two folders, so a reader or writer that drops the path
// would overwrite one with the other and the entry count would fall short.
const TreeSample tree_sample[] = {
    {"README.TXT", 900},
    {"DOCS/", 0},
    {"DOCS/README.TXT", 1200},
    {"SOUND/", 0},
    {"SOUND/SOUND.DAT", 3000},
    {"SOUND/MIDI/", 0},
    {"SOUND/MIDI/X.MID", 700},
    {"SOUND/MIDI/DEEP/", 0},
    {"SOUND/MIDI/DEEP/SOUND.DAT", 10},
    {"EMPTY/", 0},
};

// Every file and folder below root with its bytes ("" for a folder) and
// its modification time; names in upper case, as DOS compares them.
std::map<std::string, std::pair<Bytes, time_t>> tree_of(const std::string& root) {
    std::map<std::string, std::pair<Bytes, time_t>> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // The path is taken relative to root, so a source tree and an extracted tree give equal
        // keys. generic_string keeps "/" as the separator.
        std::string name = fs::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : "");
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        struct stat info {};
        ::stat(e.path().c_str(), &info);
        tree[name] = {e.is_directory() ? Bytes{} : testkit::read_host_file(e.path().string()), info.st_mtime};
    }
    return tree;
}

// Builds the sample tree on disk, packs and exports it, then compares it as a whole with what each
// reader extracts. The running minute gives each file and folder its own time, 3 to 15 for the
// five files and 18 to 30 for the five folders, so swapped dates are noticed.
TEST_F(Lzh, ExportOfATreeIsReadByEveryLhaToolWithItsFolders) {
    int minute = 0;
    for (const TreeSample& t : tree_sample)
        if (std::string(t.path).back() != '/')
            make(std::string("src/") + t.path, testkit::text_bytes(static_cast<std::size_t>(t.size), 9), 2001, 2, 3, 4,
                 minute += 3);
    // make creates folders only for the files in them, and this one has none.
    fs::create_directories(dir.file("src/EMPTY"));
    // Folders are dated after the files are in place, because creating a file in a folder changes
    // that folder's modification time.
    for (const TreeSample& t : tree_sample)
        if (std::string(t.path).back() == '/') {
            std::tm local{};
            local.tm_year = 99, local.tm_mon = 5, local.tm_mday = 6, local.tm_hour = 7, local.tm_min = minute += 3,
            local.tm_isdst = -1;
            const time_t when = std::mktime(&local);
            const timespec times[2] = {{when, 0}, {when, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(std::string("src/") + t.path).c_str(), times, 0), 0);
        }
    // The paths start with src/, but the tree read back from the archive is compared from below
    // src.
    ASSERT_EQ(dosfx("build -q -o INSTALL.EXE src/README.TXT src/DOCS src/SOUND src/EMPTY").status, 0);
    const ToolRun exported = dosfx("export INSTALL.EXE -o TREE.LZH");
    ASSERT_EQ(exported.status, 0) << exported.err;
    const auto expected = tree_of(dir.file("src"));
    // Guards the comparison itself: each row of the table must exist on disk before the readers
    // are judged by it.
    ASSERT_EQ(expected.size(), std::size(tree_sample));

    const int ran = with_each_lha_reader([&](const LhaReader& r) {
        const std::string out = dir.file(std::string("tree_") + r.program);
        fs::create_directories(out);
        const ToolRun extracted = sh("A=TREE.LZH D=" + quoted(out) + " && " + r.extract);
        EXPECT_EQ(extracted.status, 0) << extracted.out << extracted.err;
        const auto found = tree_of(out);
        // Inside the lambda a failed ASSERT ends the work for this reader only; the next one still
        // runs.
        ASSERT_EQ(found.size(), expected.size());
        for (const auto& [name, what] : expected) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(found.count(name));
            EXPECT_EQ(found.at(name).first, what.first);
            // Folder times are compared here too, where the reader sets dates.
            if (r.dates) EXPECT_EQ(found.at(name).second, what.second);
        }
    });
    if (ran == 0) SKIP_WITHOUT_PEER("no LHA reader is installed");
}

// The other direction: jlha packs the tree, the tool builds an installer from that archive and
// extracts it again, and both trees must agree.
TEST_F(Lzh, ImportOfAJlhaArchiveKeepsItsFolders) {
    if (!support::have_program("jlha")) SKIP_WITHOUT_PEER("jlha is not installed");
    int minute = 0;
    for (const TreeSample& t : tree_sample)
        if (std::string(t.path).back() != '/')
            make(std::string("src/") + t.path, testkit::text_bytes(static_cast<std::size_t>(t.size), 5), 2002, 3, 4, 5,
                 minute += 3);
    fs::create_directories(dir.file("src/EMPTY"));
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        const std::string archive = "TREE" + std::to_string(level) + ".LZH";
        // Run from inside src so that the stored paths begin at the tree's top. The option joins
        // the header level and the method, as in a1o5 for level 1 with -lh5-.
        sh("cd src && jlha a" + std::to_string(level) + "o5 ../" + archive + " README.TXT DOCS SOUND EMPTY");
        // --force because the second round writes over the INSTALL.EXE of the first.
        const ToolRun built = dosfx("build -q --force -o INSTALL.EXE --import " + archive);
        ASSERT_EQ(built.status, 0) << built.err;
        const std::string out = "out" + std::to_string(level);
        ASSERT_EQ(dosfx("extract -q INSTALL.EXE -d " + out).status, 0);
        const auto expected = tree_of(dir.file("src"));
        const auto found = tree_of(dir.file(out));
        ASSERT_EQ(found.size(), expected.size());
        for (const auto& [name, what] : expected) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(found.count(name));
            EXPECT_EQ(found.at(name).first, what.first);
            // Only files are compared by date here; for folders, presence is enough.
            if (name.back() != '/') EXPECT_EQ(found.at(name).second, what.second);
        }
    }
}

// First the installers that must be refused without leaving an archive behind, then the outputs
// that may not be replaced, with and without --force.
TEST_F(Lzh, ExportRefusesWhatTestRefusesAndNeverReplacesWithoutConsent) {
    const std::vector<std::string> names = make_samples();
    ASSERT_EQ(dosfx("build -q -o INSTALL.EXE" + list_of(names)).status, 0);
    Bytes damaged = read("INSTALL.EXE");
    // An exclusive-or with a value other than zero changes the byte whatever it was, so the damage
    // is certain.
    damaged[damaged.size() - 2000] ^= 0x55;  // inside GAME.DAT's or the last file's stream
    testkit::write_host_file(dir.file("DAMAGED.EXE"), damaged);
    Bytes cut = read("INSTALL.EXE");
    // The half plus 20000 bytes is a real cut only above 40000 bytes; for a smaller installer
    // resize would lengthen it instead.
    cut.resize(cut.size() / 2 + 20000);
    testkit::write_host_file(dir.file("CUT.EXE"), cut);

    // Status 1 goes with an installer that is readable but damaged, 2 with input that is cut
    // short, of another kind or absent.
    struct Case {
        const char* installer;
        int status;
        const char* says;
    } cases[] = {
        {"DAMAGED.EXE", 1, "nothing exported"},
        {"CUT.EXE", 2, "truncated"},
        {"README.TXT", 2, "not an installer"},
        {"MISSING.EXE", 2, "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installer);
        const ToolRun run = dosfx(std::string("export ") + c.installer + " -o OUT.LZH");
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Checked after each row, so a partial archive is noticed with the input that caused it.
        EXPECT_FALSE(fs::exists(dir.file("OUT.LZH")));
    }
    EXPECT_EQ(fs::directory_iterator(dir.path()) == fs::directory_iterator(), false);

    // An existing archive: kept without --force, replaced with it; a
    // directory or a link in the way is never replaced.
    testkit::write_host_file(dir.file("OLD.LZH"), Bytes{'o', 'l', 'd'});
    ToolRun run = dosfx("export INSTALL.EXE -o OLD.LZH");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
    EXPECT_EQ(read("OLD.LZH"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dosfx("export INSTALL.EXE -o OLD.LZH --force").status, 0);
    // Counting the members shows that the old three bytes gave way to a complete archive and not
    // merely to something else.
    EXPECT_EQ(testkit::read_lzh_file(dir.file("OLD.LZH")).size(), names.size());
    fs::create_directory(dir.file("ADIR.LZH"));
    fs::create_symlink("README.TXT", dir.file("LINK.LZH"));
    // Kept from before the attempts, because writing through the link would change README.TXT
    // while the link itself stayed in place.
    const Bytes readme = read("README.TXT");
    // wine shows a POSIX symbolic link as the file it leads to.
    std::vector<const char*> outputs = {"ADIR.LZH"};
    if (!tool_on_windows) outputs.push_back("LINK.LZH");
    for (const char* output : outputs) {
        run = dosfx(std::string("export INSTALL.EXE --force -o ") + output);
        EXPECT_EQ(run.status, 1) << output;
        EXPECT_NE(run.err.find("not a plain file"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(fs::is_symlink(dir.file("LINK.LZH")));
    EXPECT_EQ(read("README.TXT"), readme);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".XXXXXX"), std::string::npos);
}

// Twelve archives, three header levels by four methods. Each is read by the test kit to confirm
// what jlha really wrote, then imported and extracted, and the files are compared with the
// samples.
TEST_F(Lzh, ImportTakesJlhaArchivesOfEveryLevelAndMethod) {
    if (!support::have_program("jlha")) SKIP_WITHOUT_PEER("jlha is not installed");
    const std::vector<std::string> names = make_samples();
    for (int level : {0, 1, 2}) {
        for (const auto& [option, method] :
             {std::pair{"o5", "-lh5-"}, {"o6", "-lh6-"}, {"o7", "-lh7-"}, {"z", "-lh0-"}}) {
            // Level and option together, such as 0o5, keep the archive, installer and output
            // directory of each round apart.
            const std::string tag = std::to_string(level) + option;
            SCOPED_TRACE(tag);
            const std::string archive = "J" + tag + ".LZH";
            sh("jlha a" + std::to_string(level) + option + " " + archive + list_of(names));
            const std::vector<testkit::LzhMember> members = testkit::read_lzh_file(dir.file(archive));
            // jlha's own status is not examined; an archive that it failed to write shows here or
            // in the reading before.
            ASSERT_FALSE(members.empty());
            // The large file is packed by the method asked for.
            bool packed_so = false;
            for (const testkit::LzhMember& m : members)
                packed_so = packed_so || (m.name == "GAME.DAT" && m.method == method);
            EXPECT_TRUE(packed_so) << method;
            const std::string installer = "I" + tag + ".EXE";
            const ToolRun built = dosfx("build -q -o " + installer + " --import " + archive);
            ASSERT_EQ(built.status, 0) << built.err;
            ASSERT_EQ(dosfx("extract " + installer + " -d out" + tag).status, 0);
            expect_same_files("out" + tag, names);
            // -lh5- members keep their streams; the others are packed anew.
            const std::map<std::string, Bytes> streams = installer_streams(read(installer));
            for (const testkit::LzhMember& m : members)
                if (m.method == "-lh5-") EXPECT_EQ(streams.at(m.name), m.packed) << m.name;
        }
    }
}

// Two properties in one test: an exported archive carries enough to rebuild the identical
// installer, and imported members take their place in the order of the command line.
TEST_F(Lzh, ImportKeepsItsPlaceAmongFilesAndRoundTripsAnExport) {
    const std::vector<std::string> names = make_samples();
    ASSERT_EQ(dosfx("build -q -o FIRST.EXE" + list_of(names)).status, 0);
    ASSERT_EQ(dosfx("export FIRST.EXE -o FIRST.LZH").status, 0);
    // The same files, dates and streams: the same installer, byte for byte.
    ASSERT_EQ(dosfx("build -q -o AGAIN.EXE --import FIRST.LZH").status, 0);
    EXPECT_EQ(read("AGAIN.EXE"), read("FIRST.EXE"));

    make("sub/LAST.TXT", Bytes{'e', 'n', 'd'}, 2000, 1, 1, 0, 0);
    make("sub/ZERO.TXT", Bytes{'0'}, 2000, 1, 1, 0, 0);
    // The import stands between two files, so its four members must be listed between ZERO.TXT and
    // LAST.TXT.
    ASSERT_EQ(dosfx("build -q -o MIXED.EXE sub/ZERO.TXT --import FIRST.LZH sub/LAST.TXT").status, 0);
    const ToolRun listed = dosfx("list MIXED.EXE");
    std::vector<std::string> order;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find(' '));
        // The first word of a listing line counts as a name when it contains a dot, which drops
        // lines such as headings. It works because each sample name has an extension.
        if (name.find('.') != std::string::npos) order.push_back(name);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"ZERO.TXT", "README.TXT", "GAME.DAT", "EMPTY.CFG", "A_B-C.$$$", "LAST.TXT"}))
        << listed.out;
    // With the INI file's list, the members come after its files.
    testkit::write_host_file(dir.file("sub/setup.ini"), Bytes{'[', 'f', 'i', 'l', 'e', 's', ']', '\n', 'f', 'i', 'l',
                                                              'e', '=', 'L', 'A', 'S', 'T', '.', 'T',  'X', 'T', '\n'});
    // The INI file names LAST.TXT without a folder, and that file exists only in sub, so it has to
    // be found beside the INI file.
    ASSERT_EQ(dosfx("build -q -o INI.EXE --config sub/setup.ini --import FIRST.LZH").status, 0);
    const std::string ini_list = dosfx("list INI.EXE").out;
    EXPECT_LT(ini_list.find("LAST.TXT"), ini_list.find("README.TXT")) << ini_list;
    // A name twice: the import's member and a file.
    const ToolRun twice = dosfx("build -q -o TWICE.EXE README.TXT --import FIRST.LZH");
    // The clash is refused instead of one file silently replacing the other, and the message must
    // name the file.
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("README.TXT"), std::string::npos) << twice.err;
}

TEST_F(Lzh, ImportRefusesWhatAnInstallerCannotHold) {
    if (!support::have_program("jlha")) SKIP_WITHOUT_PEER("jlha is not installed");
    make_samples();
    make("Long File Name.text", Bytes{'l'}, 2000, 1, 1, 0, 0);
    // The single quotes keep the three-word name one argument for the shell.
    sh("jlha a1o5 LONG.LZH 'Long File Name.text'");
    sh("jlha a1o5 GOOD.LZH README.TXT GAME.DAT");
    const Bytes good = read("GOOD.LZH");
    Bytes damaged = good;
    // GAME.DAT was added last, so its data lies at the end of the archive. Flipping one bit leaves
    // the length and the headers as they were, and unpacking has to reveal it.
    damaged[damaged.size() - 3000] ^= 0x20;  // inside GAME.DAT's packed data
    testkit::write_host_file(dir.file("DAMAGED.LZH"), damaged);
    testkit::write_host_file(dir.file("CUT.LZH"), Bytes(good.begin(), good.begin() + good.size() / 2));
    // Twelve bytes end within the first header, so the message speaks of the header, whereas the
    // half archive gives "truncated".
    testkit::write_host_file(dir.file("CUTHEAD.LZH"), Bytes(good.begin(), good.begin() + 12));

    // Here too status 1 goes with an archive that is readable but unfit, and 2 with one that
    // cannot be read as an archive.
    struct Case {
        const char* archive;
        int status;
        const char* says;
    } cases[] = {
        {"DAMAGED.LZH", 1, "damaged"},
        {"CUT.LZH", 2, "truncated"},
        {"CUTHEAD.LZH", 2, "the header of member 1"},
        {"README.TXT", 2, "not an LHA archive"},
        {"MISSING.LZH", 2, "no such file"},
        {"LONG.LZH", 1, "not a DOS 8.3 name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const ToolRun run = dosfx(std::string("build -q -o OUT.EXE --import ") + c.archive);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Exactly one line of error text: the first problem is reported once, without further
        // messages after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(dir.file("OUT.EXE")));
    }
    const ToolRun renamed = dosfx("build -o OUT.EXE --rename --import LONG.LZH");
    EXPECT_EQ(renamed.status, 0) << renamed.err;
    // The blanks go, six letters stay before ~1, and the extension is cut to three: "Long File
    // Name.text" becomes LONGFI~1.TEX.
    EXPECT_NE(renamed.out.find("-> LONGFI~1.TEX"), std::string::npos) << renamed.out;
    // Without an INI file, the build says whose texts the installer gets.
    EXPECT_NE(renamed.err.find("--import without --config: the texts not given are the program image's own: title \" "
                               "Parvane Lite version 1.0 \", destination \"C:\\PV-LITE\""),
              std::string::npos)
        << renamed.err;
    // The counterpart: with the title, destination, both messages and the contact given, nothing
    // is left to the program image and the notice must not appear.
    const ToolRun titled = dosfx(
        "build -o OUT2.EXE --rename --title T --destination 'C:\\X' --done-message D "
        "--exit-message E --contact C --import LONG.LZH");
    EXPECT_EQ(titled.status, 0) << titled.err;
    EXPECT_EQ(titled.err.find("--import without --config"), std::string::npos) << titled.err;
}

}  // namespace
