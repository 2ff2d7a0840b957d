// dosfx build, list, test and extract with folders: directories walked
// into the installer in a fixed order, names per folder, target folders
// from the INI file, the space a tree is counted to take, and extraction
// that recreates the tree and never writes outside its directory.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/installer_config.h"
#include "installer/space_needed.h"
#include "support/installer_image.h"
#include "support/run_scene.h"
#include "support/shell.h"
#include "tools/dosfx/config_record.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using support::quoted;
using support::ToolRun;

// Fixture whose tests each get a temporary directory of their own. The tool runs inside it, so a
// relative argument such as OUT.EXE and dir.file("OUT.EXE") name the same file.
class TreeBuild : public ::testing::Test {
  protected:
    support::TempDir dir;

    // Quotes every argument by itself, so that a path with a space, such as "src/sound files",
    // reaches the tool as one argument.
    ToolRun dosfx(const std::vector<std::string>& args) const {
        std::string command = quoted(DOSFX_TOOL);
        for (const std::string& a : args) command += " " + quoted(a);
        return support::run_in(dir.path(), command);
    }
    // Makes the parent folders first, so a test can name a deep path at once. For a bare name the
    // parent is the temporary directory, which is there already.
    void write(const std::string& name, const Bytes& bytes) const {
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        support::write_host_file(dir.file(name), bytes);
    }
    // The sample tree below root: three levels, an empty folder, and
    // README.TXT and SOUND.DAT in two folders each.
    void write_sample(const std::string& root) const {
        // Files that share a name differ in size (900 and 1200 bytes, 3000 and 10), so a mix-up
        // between folders shows when contents are compared.
        write(root + "/README.TXT", support::text_bytes(900, 1));
        write(root + "/DOCS/README.TXT", support::text_bytes(1200, 2));
        write(root + "/DOCS/MANUAL.TXT", support::text_bytes(5000, 3));
        write(root + "/SOUND/SOUND.DAT", support::random_bytes(3000, 4));
        write(root + "/SOUND/MIDI/INTRO.MID", support::random_bytes(700, 5));
        write(root + "/SOUND/MIDI/EXTRA/SOUND.DAT", support::random_bytes(10, 6));
        // No file is written below EMPTY, so it has to be made explicitly.
        fs::create_directories(dir.file(root + "/EMPTY"));
    }
    // Finds the configuration record in a built installer and returns a copy. If there is none,
    // the test is marked as failed with the reason and the caller goes on with a zeroed record.
    InstallerConfig record_of(const std::string& name) const {
        const Bytes bytes = support::read_host_file(dir.file(name));
        std::string why;
        const std::optional<std::size_t> at = dosfx::find_config_record(bytes, why);
        InstallerConfig config{};
        EXPECT_TRUE(at.has_value()) << why;
        // Copied rather than cast, because the record's offset in the file need not suit the
        // alignment of the structure.
        if (at) std::memcpy(&config, bytes.data() + *at, sizeof config);
        return config;
    }
};

// Every file and folder below root, "DOCS/" for a folder.
std::vector<std::string> tree_below(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : ""));
    // The directory iterator promises no order. Sorting lets two trees, or a tree and a literal
    // list, be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

// Sets access and modification time to a whole second. A failed assertion here leaves only this
// function; the calling test goes on.
void set_mtime(const std::string& path, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(TreeBuild, ADirectoryGoesInWithItsTreeAndComesOutTheSame) {
    write_sample("src/GAME");
    // DOS time stamps count in steps of two seconds, so steps of two give each entry a stamp of
    // its own that survives the round trip unrounded.
    time_t when = 946684800;  // 2000-01-01, two seconds apart
    // Has to follow write_sample, since creating an entry renews the modification time of its
    // folder. The walk starts at src, so GAME itself is stamped too.
    for (const auto& e : fs::recursive_directory_iterator(dir.file("src"))) set_mtime(e.path().string(), when += 2);
    ASSERT_EQ(dosfx({"build", "-q", "-o", "OUT.EXE", "src/GAME"}).status, 0);

    const ToolRun list = dosfx({"list", "OUT.EXE"});
    ASSERT_EQ(list.status, 0) << list.err;
    // Files before folders, both by name, depth first.
    std::vector<std::string> names;
    // Takes the output line by line and keeps the text before the first space of the lines that
    // start with GAME, which leaves out any heading and the totals.
    for (std::size_t at = 0, next; (next = list.out.find('\n', at)) != std::string::npos; at = next + 1) {
        const std::string line = list.out.substr(at, next - at);
        if (line.starts_with("GAME")) names.push_back(line.substr(0, line.find(' ')));
    }
    // README.TXT comes before DOCS although D sorts before R, because a folder's files go first;
    // likewise INTRO.MID comes before EXTRA.
    EXPECT_EQ(names,
              (std::vector<std::string>{"GAME\\", "GAME\\README.TXT", "GAME\\DOCS\\", "GAME\\DOCS\\MANUAL.TXT",
                                        "GAME\\DOCS\\README.TXT", "GAME\\EMPTY\\", "GAME\\SOUND\\",
                                        "GAME\\SOUND\\SOUND.DAT", "GAME\\SOUND\\MIDI\\", "GAME\\SOUND\\MIDI\\INTRO.MID",
                                        "GAME\\SOUND\\MIDI\\EXTRA\\", "GAME\\SOUND\\MIDI\\EXTRA\\SOUND.DAT"}));
    // The six folders are GAME, DOCS, EMPTY, SOUND, MIDI and EXTRA: the top folder and the empty
    // one count.
    EXPECT_NE(list.out.find("6 files in 6 folders"), std::string::npos) << list.out;
    const ToolRun test = dosfx({"test", "OUT.EXE"});
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_NE(test.out.find("GAME\\SOUND\\MIDI\\EXTRA\\SOUND.DAT OK"), std::string::npos) << test.out;

    const ToolRun extract = dosfx({"extract", "-q", "OUT.EXE", "-d", "out"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(tree_below(dir.file("out/GAME")), tree_below(dir.file("src/GAME")));
    // Folders are compared as well as files. A folder's stamp matches only if it is set after the
    // last entry was created in it.
    for (const auto& e : fs::recursive_directory_iterator(dir.file("src/GAME"))) {
        const std::string relative = fs::relative(e.path(), dir.file("src")).string();
        EXPECT_EQ(support::dos_stamp_of(dir.file("out/" + relative)), support::dos_stamp_of(e.path().string()))
            << relative;
        if (e.is_regular_file())
            EXPECT_EQ(support::read_host_file(dir.file("out/" + relative)), support::read_host_file(e.path().string()));
    }

    // The same tree made in another order gives the same installer.
    write_sample("other/GAME");
    when = 946684800;
    // Walks src again, not other: the order of a walk may differ between the two trees, and each
    // path needs the same stamp as its counterpart for the installers to be equal.
    for (const auto& e : fs::recursive_directory_iterator(dir.file("src")))
        set_mtime(dir.file("other/" + fs::relative(e.path(), dir.file("src")).string()), when += 2);
    ASSERT_EQ(dosfx({"build", "-q", "-o", "AGAIN.EXE", "other/GAME"}).status, 0);
    EXPECT_EQ(support::read_host_file(dir.file("AGAIN.EXE")), support::read_host_file(dir.file("OUT.EXE")));
}

TEST_F(TreeBuild, NamesAreMadeAndRefusedPerFolder) {
    write("src/A/long name.txt", support::text_bytes(10, 1));
    write("src/B/long name.txt", support::text_bytes(10, 2));
    write("src/sound files/x.txt", support::text_bytes(10, 3));
    // Without --rename, a folder name that is no DOS name is refused.
    ToolRun run = dosfx({"build", "-q", "-o", "OUT.EXE", "src/sound files"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("'sound files' is not a DOS 8.3 name"), std::string::npos) << run.err;
    // With it, each folder's names are made among that folder's own.
    run = dosfx({"build", "-o", "OUT.EXE", "--rename", "src/A", "src/B", "src/sound files"});
    ASSERT_EQ(run.status, 0) << run.err;
    const ToolRun list = dosfx({"list", "OUT.EXE"});
    // Both long names get ~1, as each folder is numbered separately. "long name" loses its space
    // and keeps six letters, LONGNA; "sound files" becomes SOUNDF~1 in the same way.
    for (const char* path : {"A\\LONGNA~1.TXT", "B\\LONGNA~1.TXT", "SOUNDF~1\\X.TXT"})
        EXPECT_NE(list.out.find(path), std::string::npos) << path << "\n" << list.out;
    // Two names that meet in one folder are refused, with the folder.
    write("src/C/README.TXT", support::text_bytes(10, 4));
    // Needs a host file system that tells case apart; elsewhere this would overwrite README.TXT
    // and leave no clash.
    write("src/C/readme.txt", support::text_bytes(10, 5));
    run = dosfx({"build", "-q", "-o", "OUT2.EXE", "src/C"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is also that of"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" in C;"), std::string::npos) << run.err;
    // The refused build has an output name of its own, because OUT.EXE exists from the build
    // before.
    EXPECT_FALSE(fs::exists(dir.file("OUT2.EXE")));
}

TEST_F(TreeBuild, TheIniFileNamesTargetFolders) {
    write("readme.txt", support::text_bytes(10, 1));
    write("manual.txt", support::text_bytes(10, 2));
    write("art/title.pcx", support::text_bytes(10, 3));
    // A folder line holds for the file lines after it until the next one. The first readme.txt
    // goes to the top, manual.txt and readme.txt to DOCS\MANUAL, art to DATA, and the empty folder
    // line leads back to the top.
    write("setup.ini",
          support::bytes_of("[files]\nfile = readme.txt\nfolder = DOCS\\MANUAL\nfile = manual.txt\n"
                            "file = readme.txt\nfolder = DATA\nfile = art\nfolder =\nfile = manual.txt\n"));
    const ToolRun run = dosfx({"build", "-q", "-o", "OUT.EXE", "--config", "setup.ini"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(dosfx({"extract", "-q", "OUT.EXE", "-d", "out"}).status, 0);
    EXPECT_EQ(
        tree_below(dir.file("out")),
        (std::vector<std::string>{"DATA/", "DATA/ART/", "DATA/ART/TITLE.PCX", "DOCS/", "DOCS/MANUAL/",
                                  "DOCS/MANUAL/MANUAL.TXT", "DOCS/MANUAL/README.TXT", "MANUAL.TXT", "README.TXT"}));
}

TEST_F(TreeBuild, AnAutomaticRequirementCountsTheFolders) {
    // 5000 bytes need two clusters of 4096, and the 10 bytes of TWO.TXT still take a whole one.
    write("src/A/ONE.TXT", support::text_bytes(5000, 1));
    write("src/A/B/TWO.TXT", support::text_bytes(10, 2));
    // Together with A and B this makes three folders; an empty one counts like the others.
    fs::create_directories(dir.file("src/A/C"));
    ASSERT_EQ(dosfx({"build", "-q", "-o", "OUT.EXE", "src/A"}).status, 0);
    // The margin, two clusters and one for the files, one for each folder.
    const uint32_t need = space_margin + 3 * 4096 + 3 * 4096;
    EXPECT_EQ(record_of("OUT.EXE").required_bytes, static_cast<int32_t>(need));
    EXPECT_EQ(record_of("OUT.EXE").unused[fixed_requirement_mark], 0);
    // The same figure given as a number stays fixed.
    ASSERT_EQ(dosfx({"build", "-q", "-o", "FIXED.EXE", "--required", std::to_string(need), "src/A"}).status, 0);
    EXPECT_EQ(record_of("FIXED.EXE").required_bytes, static_cast<int32_t>(need));
    // The number given equals the automatic figure, so required_bytes alone cannot tell the two
    // builds apart; the mark does.
    EXPECT_EQ(record_of("FIXED.EXE").unused[fixed_requirement_mark], 1);
    ASSERT_EQ(dosfx({"build", "-q", "-o", "OTHER.EXE", "--required", std::to_string(need + 1), "src/A"}).status, 0);
    // One byte more already differs from the automatic figure, and the mark stays 0.
    EXPECT_EQ(record_of("OTHER.EXE").unused[fixed_requirement_mark], 0);
}

// What lies in DIR where the tree goes: a folder that is there is used, a
// file or a link out of DIR where a folder goes is in the way, and nothing
// is extracted then.
TEST_F(TreeBuild, ExtractionKeepsToItsDirectory) {
    write_sample("src/GAME");
    ASSERT_EQ(dosfx({"build", "-q", "-o", "OUT.EXE", "src/GAME"}).status, 0);
    // arrange prepares the target directory before extraction. The needle is searched for in the
    // error output; an empty one matches any output.
    struct Case {
        const char* name;
        std::function<void(const std::string& out)> arrange;
        int status;
        const char* needle;
    };
    const Case cases[] = {
        {"folders there already", [](const std::string& out) { fs::create_directories(out + "/GAME/SOUND"); }, 0, ""},
        {"a file where a folder goes",
         [](const std::string& out) {
             fs::create_directories(out + "/GAME");
             support::write_host_file(out + "/GAME/SOUND", {'x'});
         },
         1, "a file is in the way of the folder"},
        {"a link out of the directory where a folder goes",
         [this](const std::string& out) {
             fs::create_directories(out + "/GAME");
             fs::create_directories(dir.file("elsewhere"));
             // The link's target exists, so it would work as a folder if extraction followed it.
             fs::create_directory_symlink(dir.file("elsewhere"), out + "/GAME/SOUND");
         },
         1, "leads outside"},
        {"a link out of the directory above the tree",
         [this](const std::string& out) {
             // Only the target directory is made here, since GAME itself is to be the link.
             fs::create_directories(out);
             fs::create_directories(dir.file("elsewhere"));
             fs::create_directory_symlink(dir.file("elsewhere"), out + "/GAME");
         },
         1, "leads outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.file("out"));
        // Removing out deletes a link in it but not what the link points to, so elsewhere is
        // cleared separately. After this it exists only if the case makes it.
        fs::remove_all(dir.file("elsewhere"));
        c.arrange(dir.file("out"));
        const ToolRun run = dosfx({"extract", "-q", "OUT.EXE", "-d", "out"});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.needle), std::string::npos) << run.err;
        // Anything found here would have been written through the link.
        if (fs::exists(dir.file("elsewhere"))) EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
        // README.TXT is listed before SOUND, so its absence shows that the obstacle was found
        // before the first file was written, not on reaching it.
        if (c.status != 0) EXPECT_FALSE(fs::exists(dir.file("out/GAME/README.TXT")));
    }
}

}  // namespace
