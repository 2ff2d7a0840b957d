// dosfx.exe under wine against the Linux dosfx, and what only Windows has:
// the same inputs give the same installers, archives, pictures, extracted
// files and listings, and the same INI files the same lines; paths with a drive letter and backslashes; names
// beyond ASCII; a read-only file and a file that another program holds
// open in the way; names that Windows keeps for devices; and `run` in
// wine's console, driven through tmux.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/peer_tools.h"
#include "support/shell.h"
#include "testkit/installer_image.h"

using namespace support;
using namespace testkit;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

const std::string windows_tool = DOSFX_TOOL;
const std::string linux_tool = DOSFX_LINUX_TOOL;

class WindowsTool : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path(const std::string& name) const { return dir.file(name); }
    void write(const std::string& name, const Bytes& bytes) const {
        fs::create_directories(fs::path(path(name)).parent_path());
        write_host_file(path(name), bytes);
    }
    void write(const std::string& name, const std::string& text) const { write(name, bytes_of(text)); }
    Bytes read(const std::string& name) const { return bytes_of(text_of(path(name))); }
    ToolRun windows(const std::string& arguments) const {
        return run_in(dir.path(), quoted(windows_tool) + " " + arguments);
    }
    ToolRun linux_(const std::string& arguments) const {
        return run_in(dir.path(), quoted(linux_tool) + " " + arguments);
    }
    // What a directory holds: every file's bytes and modification time.
    std::map<std::string, std::pair<std::string, long long>> tree(const std::string& name) const {
        std::map<std::string, std::pair<std::string, long long>> files;
        for (const auto& e : fs::recursive_directory_iterator(path(name))) {
            struct stat st {};
            ::stat(e.path().c_str(), &st);
            files[fs::relative(e.path(), path(name)).string()] = {text_of(e.path().string()),
                                                                  static_cast<long long>(st.st_mtime)};
        }
        return files;
    }
};

// One sample of every kind of input: text with CR LF line ends (which a
// text-mode read would change), random bytes, an empty file, an intro in
// UTF-8, an INI file with a title beyond ASCII, and a file stamped in 1999.
void write_sample(const std::function<void(const std::string&, const Bytes&)>& write) {
    write("in/README.TXT", bytes_of("Line one\r\nLine two\r\n\x1A"));
    write("in/GAME.DAT", random_bytes(200000, 7));
    write("in/EMPTY.TXT", Bytes{});
    write("in/intro.txt", bytes_of("Gr\xC3\xBC\xC3\x9F"
                                   "e aus dem Installer.\n\tEin Tab.\n"));
    write("in/tree/TOP.TXT", bytes_of("top"));
    write("in/tree/SUB/DEEP/LOW.BIN", random_bytes(5000, 9));
    write("in/tree/SUB/MID.TXT", bytes_of("mid\r\n"));
    write("in/setup.ini", bytes_of("title = \" Caf\xC3\xA9 1.0 \"\r\ndestination = C:\\CAFE\r\nintro = intro.txt\r\n"
                                   "[files]\r\nfile = README.TXT\r\nfile = GAME.DAT\r\nfile = EMPTY.TXT\r\n"));
}

// dosfx.exe reads INI files with the line parser of the builds without
// inih; each of these, good or not, gives what the Linux build gives: the
// same installer, or the same lines naming the same problems.
TEST_F(WindowsTool, ReadsIniFilesAsTheLinuxBuildDoes) {
    write("a.txt", std::string("a"));
    write("b.txt", std::string("bb"));
    const std::string long_value(190, 'v');  // "title = " and it: 198 characters
    const std::vector<std::string> inis = {
        "\xEF\xBB\xBFtitle = \"Spaced;not a comment \" ; a comment\r\n# another\r\n\r\n"
        "[installer]\r\ncontact: Someone #1\r\n[files]\r\nfile = a.txt\r\n  ; indented comment\r\nfile=b.txt ;a "
        "comment\r\n",
        "[files]\nfile = a.txt ;\n\tfile = b.txt\n",
        "[ files ]\nfile = a.txt\n",
        "title = one\n  two\n[files\nfile = a.txt\n",
        "title = x\ntitle = y\nsize = 3\n[other]\nk = v\n[files]\nfile = a.txt\nfolder\n",
        "title = " + long_value + "\n[files]\nfile = a.txt\n",
        "title = " + long_value + "v\n[files]\nfile = a.txt\n",
        std::string("title = a") + '\0' + "b\n[files]\nfile = a.txt\n",
        "[files]\nfile =\nfile = a.txt ;\n",
    };
    for (std::size_t i = 0; i < inis.size(); ++i) {
        SCOPED_TRACE(i);
        write("in" + std::to_string(i) + ".ini", inis[i]);
        const std::string command = "build -q --config in" + std::to_string(i) + ".ini -o ";
        const ToolRun w = windows(command + "W" + std::to_string(i) + ".EXE");
        const ToolRun l = linux_(command + "L" + std::to_string(i) + ".EXE");
        EXPECT_EQ(w.status, l.status) << w.err;
        EXPECT_EQ(w.err, l.err);
        if (l.status == 0)
            EXPECT_TRUE(read("W" + std::to_string(i) + ".EXE") == read("L" + std::to_string(i) + ".EXE"));
    }
}

TEST_F(WindowsTool, MakesTheSameBytesAsTheLinuxBuild) {
    write_sample([&](const std::string& n, const Bytes& b) { write(n, b); });
    const std::string old_stamp = "199901021304.06";
    ASSERT_EQ(shell("touch -t " + old_stamp + " " + quoted(path("in/GAME.DAT"))), 0);

    const std::map<std::string, std::string> steps = {
        {"build", "build -q -o {}.EXE --config in/setup.ini"},
        {"export", "export {}.EXE -o {}.LZH"},
        {"import", "build -q -o {}2.EXE --best --import {}.LZH"},
        {"preview", "preview {}.EXE -o {}.PNG"},
        {"preview-ini", "preview in/setup.ini -o {}-INI.PNG"},
        {"tree", "build -q -o {}T.EXE in/tree"},
        {"tree-export", "export {}T.EXE -o {}T.LZH"},
    };
    for (const char* step : {"build", "export", "import", "preview", "preview-ini", "tree", "tree-export"}) {
        SCOPED_TRACE(step);
        auto with = [&](const std::string& who) {
            std::string command = steps.at(step);
            for (size_t at; (at = command.find("{}")) != std::string::npos;) command.replace(at, 2, who);
            return command;
        };
        const ToolRun w = windows(with("W"));
        const ToolRun l = linux_(with("L"));
        EXPECT_EQ(w.status, 0) << w.err;
        EXPECT_EQ(l.status, 0) << l.err;
        EXPECT_EQ(w.err, l.err);
    }
    for (const auto& [w, l] : std::vector<std::pair<std::string, std::string>>{{"W.EXE", "L.EXE"},
                                                                               {"W.LZH", "L.LZH"},
                                                                               {"W2.EXE", "L2.EXE"},
                                                                               {"W.PNG", "L.PNG"},
                                                                               {"W-INI.PNG", "L-INI.PNG"},
                                                                               {"WT.EXE", "LT.EXE"},
                                                                               {"WT.LZH", "LT.LZH"}}) {
        SCOPED_TRACE(w);
        ASSERT_FALSE(read(w).empty());
        EXPECT_TRUE(read(w) == read(l));
    }
    // Listings and tests say the same, byte for byte; extraction gives the
    // same files with the same times.
    for (const char* command : {"list L.EXE", "test L.EXE", "extract L.EXE -d {}", "list LT.EXE", "test LT.EXE",
                                "extract LT.EXE -d {}-tree"}) {
        SCOPED_TRACE(command);
        auto with = [&](const std::string& who) {
            std::string c = command;
            if (const size_t at = c.find("{}"); at != std::string::npos) c.replace(at, 2, "out" + who);
            return c;
        };
        const ToolRun w = windows(with("W"));
        const ToolRun l = linux_(with("L"));
        EXPECT_EQ(w.status, 0) << w.err;
        EXPECT_EQ(w.out, l.out);
        EXPECT_EQ(w.err, l.err);
    }
    EXPECT_EQ(tree("outW"), tree("outL"));
    EXPECT_EQ(tree("outW").size(), 3u);
    EXPECT_EQ(tree("outW-tree"), tree("outL-tree"));
    EXPECT_EQ(tree("outW-tree").size(), 6u);  // TREE, its two files and two folders, the file deep down
}

TEST_F(WindowsTool, TakesPathsWithADriveLetterAndBackslashes) {
    write("in/A.TXT", bytes_of("some text"));
    // wine's drive Z: is the root of the Linux file system.
    std::string windows_path = "Z:" + dir.path();
    for (char& c : windows_path)
        if (c == '/') c = '\\';
    const ToolRun built =
        windows("build -q -o " + quoted(windows_path + "\\OUT.EXE") + " " + quoted(windows_path + "\\in\\A.TXT"));
    ASSERT_EQ(built.status, 0) << built.err;
    const ToolRun listed = windows("list " + quoted(windows_path + "\\OUT.EXE"));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("A.TXT"), std::string::npos) << listed.out;
    const ToolRun extracted = windows("extract " + quoted(windows_path + "\\OUT.EXE") + " -q -d " + quoted("out\\sub"));
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(read("out/sub/A.TXT"), bytes_of("some text"));
    // A message names a file as the user's path does, with backslashes.
    write("out/sub/B.TXT", bytes_of("x"));
    InstallerImage image;
    image.entries.push_back(entry_for("B.TXT", bytes_of("y")));
    write_host_file(path("B.EXE"), image.bytes());
    const ToolRun refused = windows("extract B.EXE -d " + quoted("out\\sub"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("out\\sub\\B.TXT"), std::string::npos) << refused.err;
}

TEST_F(WindowsTool, NamesAndTextsBeyondAsciiArriveWhole) {
    write(
        "in/Gr\xC3\xBC\xC3\x9F"
        "e.txt",
        bytes_of("hallo"));
    const std::string arguments =
        "build -o Ausgabe-\xC3\xA4-{}.exe --title 'Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x98\xBA' --rename "
        "'in/Gr\xC3\xBC\xC3\x9F"
        "e.txt'";
    auto with = [&](const std::string& who) {
        std::string c = arguments;
        c.replace(c.find("{}"), 2, who);
        return c;
    };
    const ToolRun w = windows(with("W"));
    const ToolRun l = linux_(with("L"));
    ASSERT_EQ(w.status, 0) << w.err;
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_NE(w.out.find("in/Gr\xC3\xBC\xC3\x9F"
                         "e.txt -> GRE~1.TXT"),
              std::string::npos)
        << w.out;
    EXPECT_TRUE(read("Ausgabe-\xC3\xA4-W.exe") == read("Ausgabe-\xC3\xA4-L.exe"));
    const ToolRun listed = windows("list Ausgabe-\xC3\xA4-W.exe");
    EXPECT_EQ(listed.status, 0) << listed.err;
}

// Builds side by side, each packing on many threads: every one ends with
// its installer.  A worker thread that ends must not crash on its way out
// (wine then reports status 0 and no installer is placed), which under
// load happened to a few builds in fifty while the encoder kept its
// scratch memory in thread-local objects with destructors.
TEST_F(WindowsTool, BuildsSideBySideEachEndWithTheirInstaller) {
    constexpr int side_by_side = 8;
    std::string words;
    for (uint32_t i = 0, x = 1; words.size() < 300000; ++i) {
        x = x * 1103515245u + 12345u;
        words += "word" + std::to_string((x >> 16) % 997) + (i % 12 == 11 ? "\r\n" : " ");
    }
    std::vector<std::thread> runs;
    std::vector<ToolRun> results(side_by_side);
    for (int r = 0; r < side_by_side; ++r) {
        const std::string sub = "run" + std::to_string(r);
        write(sub + "/TEXT.TXT", bytes_of(words));
        write(sub + "/DATA.BIN", random_bytes(200000, 11 + r));
        runs.emplace_back([&, r, sub] {
            results[r] = run_in(path(sub), "for n in 1 2 3 4 5 6; do " + quoted(windows_tool) +
                                                " build -q -o OUT$n.EXE TEXT.TXT DATA.BIN || echo \"build $n: status $?\"; "
                                                "[ -f OUT$n.EXE ] || echo \"build $n: no installer\"; done");
        });
    }
    for (std::thread& t : runs) t.join();
    for (int r = 0; r < side_by_side; ++r) {
        EXPECT_EQ(results[r].out, "") << "run " << r;
        EXPECT_EQ(results[r].err, "") << "run " << r;
    }
}

TEST_F(WindowsTool, AReadOnlyFileInTheWayIsNeverWrittenThrough) {
    InstallerImage image;
    image.entries.push_back(entry_for("README.TXT", bytes_of("new text")));
    write_host_file(path("SETUP.EXE"), image.bytes());
    write("out/README.TXT", bytes_of("old text"));
    ASSERT_EQ(::chmod(path("out/README.TXT").c_str(), 0444), 0);  // wine's read-only attribute
    const ToolRun kept = windows("extract SETUP.EXE -d out");
    EXPECT_EQ(kept.status, 1) << kept.err;
    EXPECT_EQ(read("out/README.TXT"), bytes_of("old text"));
    // With consent it is replaced as a name, as on Linux, or refused with
    // one line where the system refuses it; never cut or written into.
    const ToolRun replaced = windows("extract SETUP.EXE -d out --overwrite");
    if (replaced.status == 0) {
        EXPECT_EQ(read("out/README.TXT"), bytes_of("new text"));
    } else {
        EXPECT_EQ(std::count(replaced.err.begin(), replaced.err.end(), '\n'), 2) << replaced.err;
        EXPECT_EQ(read("out/README.TXT"), bytes_of("old text"));
    }
    EXPECT_EQ(fs::directory_iterator(path("out"))->path().filename(), "README.TXT");
}

TEST_F(WindowsTool, AFileHeldOpenByAnotherProgramIsKept) {
    write("A.TXT", bytes_of("text"));
    ASSERT_EQ(linux_("build -q -o OUT.EXE A.TXT").status, 0);
    const Bytes before = read("OUT.EXE");
    write("out/A.TXT", bytes_of("held"));
    // hold_open.exe opens the file without sharing it and keeps it open
    // until its marker file goes.
    const std::string holder = std::string("WINEPREFIX=") + quoted(DOSFX_WINE_PREFIX) + " WINEDEBUG=-all wine " +
                               quoted(DOSFX_HOLD_OPEN_EXE) + " ";
    for (const auto& [held, command] : std::vector<std::pair<std::string, std::string>>{
             {"OUT.EXE", "build --force -o OUT.EXE A.TXT"}, {"out/A.TXT", "extract OUT.EXE -d out --overwrite"}}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(shell("cd " + quoted(dir.path()) + " && (" + holder + quoted(held) + " >/dev/null 2>&1 &)"), 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(path(held + ".held")) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(path(held + ".held")));
        const Bytes held_bytes = read(held);
        const ToolRun run = windows(command);
        fs::remove(path(held + ".held"));
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
        EXPECT_EQ(read(held), held_bytes);
    }
    EXPECT_EQ(read("OUT.EXE"), before);
    for (const auto& e : fs::directory_iterator(path("out")))
        EXPECT_EQ(e.path().filename().string().rfind(".dosfx", 0), std::string::npos) << e.path();
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().rfind(".OUT.EXE.", 0), std::string::npos) << e.path();
}

// Partial files in the extraction directory, the Windows way: one that no
// program has open is removed and named, one that a program holds open
// (as an extraction holds its own) is kept.
TEST_F(WindowsTool, ExtractRemovesPartialFilesThatNoProgramHolds) {
    InstallerImage image;
    image.entries.push_back(entry_for("A.TXT", bytes_of("a")));
    write_host_file(path("SETUP.EXE"), image.bytes());
    write("out/B.TXT.dosfx-partial-Ab12Cd", random_bytes(100, 1));
    write("out/C.TXT.dosfx-partial-Xy34Zw", random_bytes(100, 2));
    for (const char* name : {"out/B.TXT.dosfx-partial-Ab12Cd", "out/C.TXT.dosfx-partial-Xy34Zw"})
        ASSERT_EQ(shell("touch -d '1 minute ago' " + quoted(path(name))), 0);
    const std::string held = "out/C.TXT.dosfx-partial-Xy34Zw";
    ASSERT_EQ(shell("cd " + quoted(dir.path()) + " && (WINEPREFIX=" + quoted(DOSFX_WINE_PREFIX) +
                    " WINEDEBUG=-all wine " + quoted(DOSFX_HOLD_OPEN_EXE) + " " + quoted(held) + " >/dev/null 2>&1 &)"),
              0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(path(held + ".held")) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(path(held + ".held")));
    const ToolRun run = windows("extract SETUP.EXE -d out -q");
    fs::remove(path(held + ".held"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("removed out/B.TXT.dosfx-partial-Ab12Cd"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("C.TXT"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(path("out/B.TXT.dosfx-partial-Ab12Cd")));
    EXPECT_TRUE(fs::exists(path(held)));
    EXPECT_EQ(read("out/A.TXT"), bytes_of("a"));
}

TEST_F(WindowsTool, NamesKeptForDevicesAreRefusedWithOneLine) {
    write("A.TXT", bytes_of("text"));
    ASSERT_EQ(linux_("build -q -o OUT.EXE A.TXT").status, 0);
    for (const char* command : {"build -q -o NUL.EXE A.TXT", "build -q -o con A.TXT", "export OUT.EXE -o aux.lzh",
                                "preview OUT.EXE -o com7.png", "export OUT.EXE -o sub/LPT1.LZH"}) {
        SCOPED_TRACE(command);
        fs::create_directories(path("sub"));
        const ToolRun run = windows(command);
        EXPECT_EQ(run.status, 1);
        // One error; a name that DOS could not use is also warned about.
        size_t errors = 0;
        for (size_t at = 0; (at = run.err.find("dosfx: ", at)) != std::string::npos; at += 7)
            errors += run.err.compare(at, 15, "dosfx: warning:") != 0;
        EXPECT_EQ(errors, 1u) << run.err;
        EXPECT_NE(run.err.find("keeps for a device"), std::string::npos) << run.err;
    }
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".err", ".out", "A.TXT", "OUT.EXE", "sub"}));
}

// `dosfx.exe run` in wine's console, which wine draws on the terminal it
// runs in: a tmux window of the size given.
class WineConsole {
  public:
    WineConsole(const std::string& directory, const std::string& arguments, int columns, int rows)
        : directory_(directory), tmux_("tmux -L dosfx-wine-" + std::to_string(::getpid()) + " ") {
        const std::string command = "cd " + quoted(directory) + " && " + quoted(windows_tool) + " " + arguments +
                                    "; echo \"exit status $?\" > status; sleep 60";
        started_ = shell(tmux_ + "new-session -d -s run -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                         " " + quoted(command)) == 0;
    }
    ~WineConsole() { shell(tmux_ + "kill-server >/dev/null 2>&1"); }
    bool started() const { return started_; }
    std::string screen() const { return output_of(tmux_ + "capture-pane -p -t run"); }
    bool wait_for(const std::string& text) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void keys(const std::string& keys) const { shell(tmux_ + "send-keys -t run " + keys); }
    // "exit status N" once dosfx has ended.
    std::string status() const {
        const std::string file = directory_ + "/status";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(file) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return text_of(file);
    }

  private:
    std::string directory_;
    std::string tmux_;
    bool started_ = false;
};

TEST_F(WindowsTool, RunInstallsUnderWinesConsole) {
    if (!have_program("tmux")) GTEST_SKIP() << "tmux is not installed";
    InstallerImage image;
    image.entries.push_back(entry_for("README.TXT", text_bytes(3000, 1)));
    image.entries.push_back(entry_for("DATA.BIN", random_bytes(60000, 2)));
    write_host_file(path("SETUP.EXE"), image.bytes());
    fs::create_directories(path("c"));
    const WineConsole console(dir.path(), "run SETUP.EXE --drive C=c", 100, 30);
    ASSERT_TRUE(console.started());
    ASSERT_TRUE(console.wait_for("Press any key to continue")) << console.screen();
    console.keys("Enter");
    ASSERT_TRUE(console.wait_for("C:\\PV-LITE")) << console.screen();
    // The editor takes keys as the BIOS gives them: End, Backspace and a
    // letter make C:\PV-LITX.
    console.keys("End BSpace x Enter");
    ASSERT_TRUE(console.wait_for("Installation complete!")) << console.screen();
    console.keys("Space");
    EXPECT_EQ(console.status(), "exit status 0\n") << console.screen();
    EXPECT_EQ(read("c/PV-LITX/README.TXT"), text_bytes(3000, 1));
    EXPECT_EQ(read("c/PV-LITX/DATA.BIN"), random_bytes(60000, 2));
    // The user's screen is back, with the installer's closing text below.
    EXPECT_NE(console.screen().find("Thanks for trying"), std::string::npos) << console.screen();
}

TEST_F(WindowsTool, RunKeepsTheTerminalRulesForASmallWindowAndCtrlC) {
    if (!have_program("tmux")) GTEST_SKIP() << "tmux is not installed";
    InstallerImage image;
    image.entries.push_back(entry_for("README.TXT", text_bytes(3000, 1)));
    write_host_file(path("SETUP.EXE"), image.bytes());
    fs::create_directories(path("c"));
    {
        const WineConsole small(dir.path(), "run SETUP.EXE --drive C=c", 60, 20);
        ASSERT_TRUE(small.started());
        ASSERT_TRUE(small.wait_for("this one has 60 columns and 20 rows")) << small.screen();
        small.keys("Escape");
        EXPECT_EQ(small.status(), "exit status 4\n") << small.screen();
    }
    fs::remove(path("status"));
    {
        const WineConsole interrupted(dir.path(), "run SETUP.EXE --drive C=c", 100, 30);
        ASSERT_TRUE(interrupted.started());
        ASSERT_TRUE(interrupted.wait_for("Press any key to continue")) << interrupted.screen();
        interrupted.keys("C-c");
        EXPECT_EQ(interrupted.status(), "exit status 130\n") << interrupted.screen();
        // The user's buffer is back: the intro is gone from the screen.
        EXPECT_EQ(interrupted.screen().find("Press any key to continue"), std::string::npos) << interrupted.screen();
    }
    EXPECT_TRUE(fs::is_empty(path("c")));
}

}  // namespace
