// dosfx info: the record of an installer shown, and written as an INI file
// and an introduction screen from which dosfx build makes the same bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/installer_image.h"
#include "support/shell.h"
#include "support/tool_in_dir.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

using support::ToolRun;
using support::dosfx;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The string goes over byte for byte, so a character outside ASCII such as ♥ is handed on as its
// three UTF-8 bytes.
void write_text(const std::string& path, const std::string& text) {
    testkit::write_host_file(path, Bytes(text.begin(), text.end()));
}

// Extracts FILE into DIR, recovers its INI and intro there, builds it again
// with extra options and compares the bytes.
void expect_round_trip(const testkit::TempDir& dir, const std::string& original, const std::string& build_extra,
                       bool with_intro) {
    // A failed ASSERT leaves only this helper, not the test that called it. The paths are relative
    // to the test's directory, where the original must already have been built.
    ASSERT_EQ(dosfx(dir, "extract -q " + original + " -d again").status, 0);
    // An installer with an intro of its own needs --intro here: without it, info still writes the
    // INI but ends with status 1, which the check below would reject.
    const ToolRun info =
        dosfx(dir, "info " + original + " --ini again/SETUP.INI" + (with_intro ? " --intro again/INTRO.BIN" : ""));
    ASSERT_EQ(info.status, 0) << info.err;
    // The rebuild reads the extracted copies in again, not the first sources, so names, contents
    // and order must all survive extraction. Whatever the INI does not carry has to come in
    // through build_extra.
    const ToolRun rebuilt = dosfx(dir, "build -q --force -o REBUILT.EXE --config again/SETUP.INI " + build_extra);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    // On a mismatch the recovered INI is printed, since a setting lost or altered there is the
    // likeliest cause.
    EXPECT_EQ(testkit::read_host_file(dir.file("REBUILT.EXE")), testkit::read_host_file(dir.file(original)))
        << support::text_of(dir.file("again/SETUP.INI"));
}

TEST(Info, RecoveredSettingsBuildTheSameInstaller) {
    testkit::TempDir dir;
    fs::create_directories(dir.file("files"));
    // One long run of a single letter, random bytes and an empty file give the packer three very
    // different inputs.
    write_text(dir.file("files/README.TXT"), std::string(5000, 'r'));
    testkit::write_host_file(dir.file("files/GAME.EXE"), testkit::random_bytes(30000, 5));
    write_text(dir.file("files/EMPTY.DAT"), "");
    write_text(dir.file("intro.txt"), "Welcome, ♥ and all.\n\tTabbed.\n");
    const std::string files = "files/README.TXT files/GAME.EXE files/EMPTY.DAT";
    {
        SCOPED_TRACE("every setting given, its own intro, --best");
        // The values probe the INI's quoting: blanks at both ends of the title, a semicolon
        // directly after a letter, and a # inside the contact. None may be trimmed or cut as a
        // comment when the INI is read back.
        ASSERT_EQ(dosfx(dir,
                        "build -q -o FULL.EXE --title ' My ☺ Game ' --destination 'C:\\GAMES\\MY' "
                        "--done-message 'Done; enjoy' --exit-message 'Type MY to play.' --contact 'ACME #1, "
                        "Main Street 1' --required 123456 --stop-on-damage no --overwrite ask --intro intro.txt "
                        "--best " +
                            files)
                      .status,
                  0);
        const ToolRun shown = dosfx(dir, "info FULL.EXE");
        EXPECT_EQ(shown.status, 0) << shown.err;
        for (const char* line :
             {"made by:         dosfx " DOSFX_PROJECT_VERSION ", packed at --best", "this dosfx's built-in one",
              "title:           \" My ☺ Game \"", "destination:     \"C:\\GAMES\\MY\"",
              "done message:    \"Done; enjoy\"", "exit message:    \"Type MY to play.\"",
              "contact:         \"ACME #1, Main Street 1\"", "required:        123,456 bytes\n", "stop on damage:  no",
              "overwrite:       ask", "intro screen:    its own", "files:           3"})
            EXPECT_TRUE(has(shown.out, line)) << line << "\n" << shown.out;
        // The first build was packed at --best, so the rebuild is given it again.
        expect_round_trip(dir, "FULL.EXE", "--best", true);
    }
    // The second round writes again/SETUP.INI too, and info without --force refuses to replace an
    // existing INI.
    fs::remove_all(dir.file("again"));
    {
        SCOPED_TRACE("nothing given: the image's own texts, auto, the made intro");
        ASSERT_EQ(dosfx(dir, "build -q -o PLAIN.EXE " + files).status, 0);
        const ToolRun shown = dosfx(dir, "info PLAIN.EXE");
        EXPECT_TRUE(has(shown.out, "(auto)")) << shown.out;
        EXPECT_TRUE(has(shown.out, "the one dosfx build makes from these settings")) << shown.out;
        // No --intro is needed, because build makes the same screen again from the recovered
        // settings.
        expect_round_trip(dir, "PLAIN.EXE", "", false);
    }
}

// An installer with folders: its top entries become file = lines, and
// build walks the folders that extracting made as it walked the originals.
TEST(Info, RecoveredSettingsOfATreeBuildTheSameInstaller) {
    testkit::TempDir dir;
    // SAVES stays empty, so the round trip also shows that a folder without files is kept.
    for (const char* folder : {"tree/DATA/SUB", "tree/DOCS", "tree/SAVES"}) fs::create_directories(dir.file(folder));
    write_text(dir.file("tree/GAME.EXE"), std::string(3000, 'g'));
    write_text(dir.file("tree/DATA/LEVEL1.DAT"), std::string(5000, 'l'));
    write_text(dir.file("tree/DATA/SUB/DEEP.TXT"), "deep");
    write_text(dir.file("tree/DOCS/README.TXT"), "read me");
    ASSERT_EQ(dosfx(dir, "build -q -o TREE.EXE tree/GAME.EXE tree/DATA tree/DOCS tree/SAVES").status, 0);
    expect_round_trip(dir, "TREE.EXE", "", false);
    // A folder is named once and its contents are not listed: no line may start with a path below
    // DATA. The newline in the next check makes sure that the entry ends right after the name.
    EXPECT_EQ(support::text_of(dir.file("again/SETUP.INI")).find("file = DATA\\"), std::string::npos);
    EXPECT_NE(support::text_of(dir.file("again/SETUP.INI")).find("file = DATA\n"), std::string::npos);
}

TEST(Info, SaysWhatTheIniCannotHoldAndKeepsWhatExists) {
    testkit::TempDir dir;
    write_text(dir.file("A.TXT"), "a");
    write_text(dir.file("intro.txt"), "Hello.\n");
    ASSERT_EQ(dosfx(dir, "build -q -o SETUP.EXE --intro intro.txt A.TXT").status, 0);

    // Status 1 here means an incomplete record, not that nothing was written: the INI exists all
    // the same.
    const ToolRun no_intro = dosfx(dir, "info SETUP.EXE --ini SETUP.INI");
    EXPECT_EQ(no_intro.status, 1);
    EXPECT_TRUE(has(no_intro.err, "its introduction screen is its own: --intro FILE.BIN writes it")) << no_intro.err;
    EXPECT_TRUE(fs::exists(dir.file("SETUP.INI")));

    write_text(dir.file("MINE.INI"), "mine");
    // With --intro given, the existing MINE.INI is the only reason left to fail, and its text must
    // be untouched.
    const ToolRun exists = dosfx(dir, "info SETUP.EXE --ini MINE.INI --intro I.BIN");
    EXPECT_EQ(exists.status, 1);
    EXPECT_EQ(support::text_of(dir.file("MINE.INI")), "mine");
    EXPECT_EQ(dosfx(dir, "info SETUP.EXE --ini MINE.INI --intro I.BIN --force").status, 0);
    EXPECT_EQ(fs::file_size(dir.file("I.BIN")), 4000u);

    // A semicolon after a blank starts a comment in an INI value, so this title would be read back
    // as "One". The title "Done; enjoy" would not be cut, as its semicolon follows a letter.
    ASSERT_EQ(dosfx(dir, "build -q -o SEMI.EXE --title 'One ;two' A.TXT").status, 0);
    const ToolRun semicolon = dosfx(dir, "info SEMI.EXE --ini SEMI.INI");
    EXPECT_EQ(semicolon.status, 1);
    EXPECT_TRUE(has(semicolon.err, "its title holds a ; behind a blank")) << semicolon.err;

    // X.INI does not exist yet, so the refusal comes from the intro's name, which ends in .ANS
    // instead of .BIN.
    EXPECT_EQ(dosfx(dir, "info SETUP.EXE --ini X.INI --intro I.ANS").status, 64);
    // A one-byte text file is no installer, and that has a status apart from the 1 of an
    // incomplete or refused record.
    EXPECT_EQ(dosfx(dir, "info A.TXT").status, 2);
}

}  // namespace
