// `dosfx run` in a real terminal: a detached tmux session runs a shell, the
// test types the command and the keys a user would press, reads the
// screens back with capture-pane, and checks the files installed and the
// terminal that the run leaves behind (normal screen, cursor shown, the
// same terminal modes, the closing text below the command line).  Skipped
// where tmux is missing.  The tool's own errors come first; they need no
// terminal, and run without one (setsid) so that none can be picked up.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/peer_tools.h"
#include "support/run_scene.h"
#include "support/shell.h"
#include "testkit/installer_image.h"

using namespace support;
using namespace testkit;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

const std::string tool = DOSFX_TOOL;

// An installer with the core's default record: a text file and one large
// enough for the progress panel to move.
struct Sample {
    std::vector<std::pair<std::string, Bytes>> files = {{"README.TXT", text_bytes(6000, 1)},
                                                        {"DATA.BIN", random_bytes(150000, 2)}};
    InstallerImage image;
    Sample() {
        for (const auto& [name, data] : files) image.entries.push_back(entry_for(name, data));
    }
};

// --- the tool's own errors -------------------------------------------------

TEST(RunCommand, BadInputsGetOneLineAndTheirExitStatus) {
    TempDir work;
    const Sample sample;
    const Bytes good = sample.image.bytes();
    write_host_file(work.file("SETUP.EXE"), good);
    ImageLayout layout;
    sample.image.bytes(&layout);
    const Bytes program(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(layout.header_offset));
    const Bytes data = installer_data_bytes(default_config());
    // The record's place must be clear: the progress screen twice, or a
    // record that the archive cuts short, is refused like a missing one.
    Bytes twice = program;
    twice.insert(twice.end(), data.begin(), data.end());
    twice.insert(twice.end(), good.begin() + static_cast<std::ptrdiff_t>(layout.header_offset), good.end());
    write_host_file(work.file("TWICE.EXE"), twice);
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(installer_data_offset + data.size() - 9));
    cut.insert(cut.end(), good.begin() + static_cast<std::ptrdiff_t>(layout.header_offset), good.end());
    write_host_file(work.file("CUT.EXE"), cut);
    InstallerImage no_record;
    no_record.program = fake_program_image(3000);
    write_host_file(work.file("PLAIN.EXE"), no_record.bytes());
    fs::create_directory(work.file("c"));
    write_host_file(work.file("afile"), Bytes{1});

    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"MISSING.EXE", 2, "dosfx: MISSING.EXE: no such file"},
        {"c", 2, "dosfx: c: not a regular file"},
        {"PLAIN.EXE", 2, "dosfx: PLAIN.EXE: no configuration record"},
        {"TWICE.EXE", 2, "is in the program image 2 times"},
        {"CUT.EXE", 2, "4400 of its 4409 bytes lie before the archive"},
        {"SETUP.EXE --drive 1=c", 7, "dosfx: --drive '1=c': expected a drive letter, '=' and a directory"},
        {"SETUP.EXE --drive C=", 7, "expected a drive letter"},
        {"SETUP.EXE --drive C", 7, "expected a drive letter"},
        {"SETUP.EXE --drive C=nowhere", 7, "dosfx: --drive C=nowhere: no such directory"},
        {"SETUP.EXE --drive C=afile", 7, "dosfx: --drive C=afile: not a directory"},
        {"SETUP.EXE --drive C=c --drive c:=c", 7, "dosfx: --drive C: given more than once"},
        // Everything is in order, but there is no terminal.
        {"SETUP.EXE --drive C=c", 7, "dosfx: run needs a terminal: /dev/tty cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string log = work.file("log");
        const int status = shell("cd " + quoted(work.path()) + " && setsid -w " + quoted(tool) + " run " + c.arguments +
                                 " </dev/null >" + quoted(log) + " 2>&1");
        const std::string said = text_of(log);
        EXPECT_EQ(status, c.status) << said;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_TRUE(fs::is_empty(work.file("c")));
    }
}

// --- in a terminal -----------------------------------------------------------

// A tmux server of its own with one detached session running a shell in
// the work directory; the server goes with the object.
class Terminal {
  public:
    Terminal(const TempDir& work, int width, int height) : work_(work) {
        const std::string config = work.file("tmux.conf");
        const bool has_tmux_entry = shell("infocmp tmux-256color >/dev/null 2>&1") == 0;
        std::ofstream(config) << "set -g default-terminal " << (has_tmux_entry ? "tmux-256color" : "screen") << "\n"
                              << "set -g status off\n";
        tmux_ = "env -u TMUX tmux -S " + quoted(work.file("tmux.socket")) + " -f " + quoted(config);
        const std::string shell_command = "env -u ENV PS1='dosfx-test$ ' DOSFX=" + quoted(tool) + " /bin/sh";
        started_ =
            shell(tmux_ + " new-session -d -s run -x " + std::to_string(width) + " -y " + std::to_string(height) +
                  " -c " + quoted(work.path()) + " " + quoted(shell_command) + " >/dev/null 2>&1") == 0;
    }
    ~Terminal() { shell(tmux_ + " kill-server >/dev/null 2>&1"); }

    // Whether the session started and its shell shows the prompt.
    bool ready() { return started_ && shows("dosfx-test$"); }
    // Key names as tmux knows them (Enter, Escape, BSpace, Home, ...).
    void keys(const std::string& names) { shell(tmux_ + " send-keys -t run " + names); }
    // Characters typed one by one.
    void type(const std::string& text) { shell(tmux_ + " send-keys -t run -l -- " + quoted(text)); }
    // The pane's lines, wrapped ones joined.
    std::string screen() { return output_of(tmux_ + " capture-pane -p -J -t run"); }
    std::string pane(const std::string& format) {
        std::string value = output_of(tmux_ + " display-message -p -t run " + quoted(format));
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    void resize(int width, int height) {
        shell(tmux_ + " resize-window -t run -x " + std::to_string(width) + " -y " + std::to_string(height));
    }
    bool shows(const std::string& text) {
        return eventually([&] { return screen().find(text) != std::string::npos; });
    }
    // The installer's introduction shows, and Space leads on from it to
    // the question for the destination.
    bool past_introduction() {
        if (!shows("Welcome to the Parvane Lite installation.")) return false;
        keys("Space");
        return shows(" Enter the destination drive/dir (press <ENTER> for default) ");
    }
    // Runs a command line in the shell; what it prints lands on the screen,
    // its exit status in the file status, the terminal modes before and
    // after it in the files modes.before and modes.after.
    void run(const std::string& command) {
        type("stty -g >modes.before; " + command + "; echo status=$? >status; stty -g >modes.after");
        keys("Enter");
    }
    bool finished() {
        return eventually([&] { return fs::exists(work_.file("modes.after")); });
    }
    std::string status() { return text_of(work_.file("status")); }

  private:
    const TempDir& work_;
    std::string tmux_;
    bool started_ = false;
};

class TerminalRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!support::have_program("tmux")) SKIP_WITHOUT_PEER("tmux is not installed");
        ASSERT_TRUE(fs::exists(tool)) << tool;
        write_host_file(work_.file("SETUP.EXE"), sample_.image.bytes());
        fs::create_directory(work_.file("c"));
    }

    // The terminal as a shell user needs it back: the normal screen, the
    // cursor shown, the modes as they were, and the shell's prompt.
    void expect_terminal_given_back(Terminal& terminal) {
        EXPECT_EQ(terminal.pane("#{alternate_on}"), "0");
        EXPECT_EQ(terminal.pane("#{cursor_flag}"), "1");
        EXPECT_EQ(text_of(work_.file("modes.before")), text_of(work_.file("modes.after")));
        EXPECT_TRUE(eventually([&] {
            const std::string s = terminal.screen();
            const size_t command_end = s.rfind(">modes.after\n");
            return command_end != std::string::npos && s.find("\ndosfx-test$", command_end) != std::string::npos;
        })) << terminal.screen();
    }

    TempDir work_;
    Sample sample_;
};

// The run takes its texts and flags from the record in the installer's
// file, not from the tool's own copy of the defaults: here a title and a
// closing text of its own, and a question before an existing file is
// replaced.
TEST_F(TerminalRun, InstallsWithTheKeysAUserPresses) {
    InstallerConfig config = default_config();
    std::snprintf(config.title.text, sizeof config.title.text, "%s", " Sample Setup 2.0 ");
    std::snprintf(config.exit_message.text, sizeof config.exit_message.text, "%s", "Goodbye from the sample.");
    config.overwrite_without_asking = 0;
    sample_.image.set_config(config);
    write_host_file(work_.file("SETUP.EXE"), sample_.image.bytes());
    fs::create_directories(work_.file("c/GAMES/PV-3"));
    write_host_file(work_.file("c/GAMES/PV-3/README.TXT"), Bytes{'o', 'l', 'd'});

    Terminal terminal(work_, 100, 30);
    ASSERT_TRUE(terminal.ready()) << terminal.screen();
    terminal.run("\"$DOSFX\" run SETUP.EXE --drive C=c");

    ASSERT_TRUE(terminal.past_introduction()) << terminal.screen();
    EXPECT_TRUE(terminal.shows("▒ Sample Setup 2.0 ▒")) << terminal.screen();
    EXPECT_TRUE(terminal.shows("│ C:\\PV-LITE ")) << terminal.screen();

    // The line editor's keys: C:\PV-LITE becomes C:\GAMES\PV-3.
    terminal.keys("BSpace BSpace BSpace BSpace BSpace Home Right Right Right");
    terminal.type("games\\");
    terminal.keys("End");
    terminal.type("-2");
    terminal.keys("Left DC");
    terminal.type("3");
    terminal.keys("Up F1 NPage");  // no meaning to the editor
    ASSERT_TRUE(terminal.shows("│ C:\\GAMES\\PV-3 ")) << terminal.screen();
    EXPECT_EQ(terminal.pane("#{cursor_x},#{cursor_y},#{cursor_flag}"), "22,12,1");
    terminal.keys("Enter");

    ASSERT_TRUE(terminal.shows("Warning!  This file exists already.  Overwrite [Y/N]? ")) << terminal.screen();
    EXPECT_TRUE(terminal.shows("C:\\GAMES\\PV-3\\README.TXT")) << terminal.screen();
    terminal.type("n");
    ASSERT_TRUE(terminal.shows("Installation complete!  Press any key to exit.")) << terminal.screen();
    EXPECT_TRUE(terminal.shows("┌─ Please wait - extracting files! ─")) << terminal.screen();
    EXPECT_EQ(terminal.pane("#{cursor_flag}"), "0");
    terminal.keys("x");
    ASSERT_TRUE(terminal.finished()) << terminal.screen();
    EXPECT_EQ(terminal.status(), "status=0\n");

    // README.TXT was kept, DATA.BIN written.
    EXPECT_TRUE(read_host_file(work_.file("c/GAMES/PV-3/README.TXT")) == (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(read_host_file(work_.file("c/GAMES/PV-3/DATA.BIN")) == sample_.files[1].second);
    // The closing text is on the normal screen, below the command line,
    // and nothing of the installer's screens is.
    const std::string screen = terminal.screen();
    const size_t command = screen.find("\"$DOSFX\" run SETUP.EXE");
    const size_t farewell = screen.find("Goodbye from the sample.");
    ASSERT_NE(command, std::string::npos) << screen;
    ASSERT_NE(farewell, std::string::npos) << screen;
    EXPECT_LT(command, farewell) << screen;
    EXPECT_EQ(screen.find("Installation complete!"), std::string::npos) << screen;
    expect_terminal_given_back(terminal);
}

// A tree: every folder made below the destination, every file in its
// folder with its bytes and date, and the folders dated too once their
// files are in them.
TEST_F(TerminalRun, InstallsATreeWithItsDates) {
    const SampleTree tree = sample_tree();
    InstallerImage image;
    image.entries = tree.entries;
    InstallerConfig config = default_config();
    std::snprintf(config.destination.text, sizeof config.destination.text, "%s", "C:\\GAME");
    image.set_config(config);
    write_host_file(work_.file("SETUP.EXE"), image.bytes());

    Terminal terminal(work_, 100, 30);
    ASSERT_TRUE(terminal.ready()) << terminal.screen();
    terminal.run("\"$DOSFX\" run SETUP.EXE --drive C=c");
    ASSERT_TRUE(terminal.past_introduction()) << terminal.screen();
    terminal.keys("Enter");
    ASSERT_TRUE(terminal.shows("Installation complete!  Press any key to exit.")) << terminal.screen();
    terminal.keys("x");
    ASSERT_TRUE(terminal.finished()) << terminal.screen();
    EXPECT_EQ(terminal.status(), "status=0\n");

    const std::string game = work_.file("c/GAME");
    std::size_t file = 0;
    std::vector<std::string> folders;
    for (const ImageEntry& e : tree.entries) {
        std::string path;
        if (!e.has_data) {
            folders.resize(e.reserved[1] - 1u);
            folders.push_back(e.name.substr(1));
            for (const std::string& f : folders) path += "/" + f;
            EXPECT_TRUE(fs::is_directory(game + path)) << path;
        } else {
            path = "/" + tree.files[file].path;
            EXPECT_TRUE(read_host_file(game + path) == tree.files[file].data) << path;
            ++file;
        }
        EXPECT_EQ(dos_stamp_of(game + path), (DosStamp{e.file_time, e.file_date})) << path;
    }
    expect_terminal_given_back(terminal);
}

// The installer's own directory is drive Z:, a write-protected disk: a
// destination there cannot be made, and nothing is written beside it.
TEST_F(TerminalRun, TheInstallersOwnDriveIsWriteProtected) {
    InstallerConfig config = default_config();
    std::snprintf(config.destination.text, sizeof config.destination.text, "%s", "Z:\\X");
    sample_.image.set_config(config);
    write_host_file(work_.file("SETUP.EXE"), sample_.image.bytes());

    Terminal terminal(work_, 100, 30);
    ASSERT_TRUE(terminal.ready()) << terminal.screen();
    terminal.run("\"$DOSFX\" run SETUP.EXE --drive C=c");
    ASSERT_TRUE(terminal.past_introduction()) << terminal.screen();
    ASSERT_TRUE(terminal.shows("│ Z:\\X ")) << terminal.screen();
    terminal.keys("Enter");
    ASSERT_TRUE(terminal.shows("Error: Invalid drive/directory.")) << terminal.screen();
    terminal.keys("Enter");
    terminal.keys("Escape");
    ASSERT_TRUE(terminal.finished()) << terminal.screen();
    EXPECT_EQ(terminal.status(), "status=4\n");
    EXPECT_FALSE(fs::exists(work_.file("X")));
    EXPECT_TRUE(fs::is_empty(work_.file("c")));
}

TEST_F(TerminalRun, SmallTerminalWaitsForResizeThenEscAtTheIntroductionCancels) {
    Terminal terminal(work_, 70, 20);
    ASSERT_TRUE(terminal.ready()) << terminal.screen();
    terminal.run("\"$DOSFX\" run SETUP.EXE --drive C=c");
    ASSERT_TRUE(terminal.shows("The installer needs a terminal of at least 80 columns and 25 rows;"))
        << terminal.screen();
    EXPECT_TRUE(terminal.shows("this one has 70 columns and 20 rows.")) << terminal.screen();
    terminal.resize(80, 25);
    ASSERT_TRUE(terminal.shows("Welcome to the Parvane Lite installation.")) << terminal.screen();
    terminal.keys("Escape");
    ASSERT_TRUE(terminal.finished()) << terminal.screen();
    EXPECT_EQ(terminal.status(), "status=4\n");
    EXPECT_TRUE(terminal.shows("Thanks for trying Parvane Lite!")) << terminal.screen();
    EXPECT_TRUE(fs::is_empty(work_.file("c")));
    expect_terminal_given_back(terminal);
}

TEST_F(TerminalRun, InstallerWithoutArchivePrintsItsLineOnTheNormalScreen) {
    ImageLayout layout;
    const Bytes whole = sample_.image.bytes(&layout);
    write_host_file(work_.file("BARE.EXE"),
                    Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(layout.header_offset)));
    Terminal terminal(work_, 100, 30);
    ASSERT_TRUE(terminal.ready()) << terminal.screen();
    terminal.run("\"$DOSFX\" run BARE.EXE --drive C=c");
    ASSERT_TRUE(terminal.finished()) << terminal.screen();
    EXPECT_EQ(terminal.status(), "status=3\n");
    const std::string screen = terminal.screen();
    EXPECT_NE(screen.find(
                  "run BARE.EXE --drive C=c; echo status=$? >status; stty -g >modes.after\nError: SFX has no data!\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Thanks for trying"), std::string::npos) << screen;
    expect_terminal_given_back(terminal);
}

TEST_F(TerminalRun, SignalsGiveTheTerminalBack) {
    Terminal terminal(work_, 100, 30);
    ASSERT_TRUE(terminal.ready()) << terminal.screen();
    for (int signal_number : {SIGTERM, SIGSEGV}) {
        SCOPED_TRACE(signal_number);
        fs::remove(work_.file("modes.after"));
        fs::remove(work_.file("pid"));
        terminal.run(
            "ulimit -c 0; sh -c 'echo $$ >pid.new && mv pid.new pid && exec \"$DOSFX\" run SETUP.EXE --drive C=c'");
        ASSERT_TRUE(terminal.past_introduction()) << terminal.screen();
        ASSERT_TRUE(terminal.shows("C:\\PV-LITE")) << terminal.screen();
        ASSERT_EQ(terminal.pane("#{alternate_on}"), "1");
        const pid_t pid = std::stoi(text_of(work_.file("pid")));
        ASSERT_EQ(kill(pid, signal_number), 0);
        ASSERT_TRUE(terminal.finished()) << terminal.screen();
        EXPECT_EQ(terminal.status(), "status=" + std::to_string(128 + signal_number) + "\n");
        expect_terminal_given_back(terminal);
    }
}

}  // namespace

// A full disk, as a file size limit makes it: the installer's own message
// box, its closing lines below the command line, and the status 5.
TEST_F(TerminalRun, FailedWriteEndsTheRunWithItsMessageAndStatus) {
    Terminal terminal(work_, 100, 30);
    ASSERT_TRUE(terminal.ready()) << terminal.screen();
    // 4 blocks: 2,048 bytes in 512-byte blocks, 4,096 in 1,024-byte ones,
    // less than README.TXT either way.
    terminal.run("(trap '' XFSZ; ulimit -f 4; \"$DOSFX\" run SETUP.EXE --drive C=c)");
    ASSERT_TRUE(terminal.past_introduction()) << terminal.screen();
    terminal.keys("Enter");
    ASSERT_TRUE(terminal.shows("Error: Could not write it; the disk may be full or write-protected."))
        << terminal.screen();
    terminal.keys("Space");
    ASSERT_TRUE(terminal.finished()) << terminal.screen();
    EXPECT_EQ(terminal.status(), "status=5\n");
    EXPECT_TRUE(
        terminal.shows("Thanks for trying Parvane Lite!\nC:\\PV-LITE\\README.TXT\n"
                       "Error: Could not write it; the disk may be full or write-protected."))
        << terminal.screen();
    EXPECT_FALSE(fs::exists(work_.file("c/PV-LITE/DATA.BIN")));
    expect_terminal_given_back(terminal);
}
