// The terminal of `dosfx run`: the cell buffer drawn with curses, keys read
// back as BIOS words.
//
// curses (ncursesw with terminfo) rather than escape sequences of our own:
// terminfo knows what each terminal sends for its cursor and function keys
// and which sequences switch the alternate screen, colours and the cursor,
// curses keeps the picture it last sent and sends only what changed (a
// progress bar costs a few bytes), tells a lone Esc from the start of a key
// sequence within a short delay, and handles a resized window and Ctrl-Z
// (suspend, then repaint) by itself.
//
// Cells: the 80 x 25 picture sits in the terminal's top-left corner.  Code
// page 437 is shown in Unicode as the VGA font draws it, control codes
// included (1 is a smiling face, 177 a medium shade); 0 and 255 are blank.
// Attributes: foreground bits 0-3, background bits 4-6, and bit 7 as
// blinking text (SGR 5), which is what the BIOS's text modes start with.
// Colours are the VGA palette's where the terminal has 256 (the nearest of
// the xterm palette, so that a themed 16-colour palette does not change
// them), the terminal's 16 otherwise, its 8 with bold for the bright
// foregrounds on an 8-colour terminal, and bold and reverse on a
// monochrome one.
//
// Cursor: hidden while bit 5 of the start scan line is set (or start lies
// below end, which shows nothing on a VGA either); otherwise a block for a
// shape of three or more scan lines (4-7, insert mode) and an underline for
// fewer (6-7).  The shape goes out as DECSCUSR where terminfo knows it (Ss,
// Se), else as curses's "very visible" and normal cursor.
//
// A terminal smaller than 80 x 25 shows a message instead of the picture
// until it is made large enough; key waits do not return meanwhile, and Esc
// on the message leaves dosfx.
//
// The user's terminal is given back on every way out: the normal end
// (stop_terminal, or exit), Esc on the size message, SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and the crash signals.  A signal writes the sequences that
// leave the alternate screen and reset attributes and cursor, puts the
// terminal modes back as they were, and is raised again with its default
// action, so that the shell sees how the process ended.

#include "platform/host/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "charset/cp437.h"
#include "platform/host/common/bios_keys.h"
#include "platform/host/common/host_common.h"
#include "platform/host/common/terminal_picture.h"
#include "platform/host/host_platform.h"

// term.h turns every terminfo capability name into a macro (lines, columns,
// bell, tab, ...), so it comes last and those names are not used here.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace host::terminal {

namespace {

using host::detail::CursorLook;
using host::detail::picture_columns;
using host::detail::picture_rows;
constexpr int picture_cells = picture_columns * picture_rows;
constexpr long redraw_interval_ns = 30'000'000;

// The VGA palette's sixteen colours as the nearest of the xterm 256.
constexpr short vga_in_xterm256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
// The BIOS orders the colours blue, green, red; ANSI red, green, blue.
constexpr short bios_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

enum class State { off, ready, shown };
enum class Colours { vga256, ansi16, ansi8, mono };

// --- giving the terminal back from a signal handler --------------------------

// What the handler writes, prepared while the screen is entered: reset
// attributes, show the cursor, keypad off, leave the alternate screen; the
// variant with the cursor style reset is used once a style was set.

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Everything the terminal holds while dosfx run uses it, in one place.
struct Session {
    State state = State::off;
    int quit_status = 0;     // the exit status of Esc on the size message
    int failure_status = 1;  // the exit status when the terminal fails
    int tty_fd = -1;
    FILE* tty = nullptr;
    struct termios shell_modes {};  // the modes to give back
    SCREEN* screen = nullptr;
    Colours colours = Colours::mono;
    // Colour pairs (pair_of): the foregrounds the terminal has, and whether
    // light grey on black is pair 0.
    int foreground_count = 16;
    bool grey_on_black_is_default = false;

    std::array<uint16_t, picture_cells> shown_cells{};
    bool picture_valid = false;  // shown_cells is what the terminal shows
    bool showing_size_message = false;
    timespec last_redraw{};
    CursorLook cursor_look = CursorLook::unknown;
    std::string set_cursor_style;    // terminfo Ss, empty if the terminal has none
    std::string reset_cursor_style;  // terminfo Se
    bool cursor_style_changed = false;

    // Console output while the picture is shown, printed once it is gone.
    std::string held_console;

    // Giving the terminal back from a signal handler: what the handler
    // writes, prepared while the screen is entered (reset attributes, show
    // the cursor, keypad off, leave the alternate screen); the variant with
    // the cursor style reset is used once a style was set.
    char restore_plain[512];
    size_t restore_plain_length = 0;
    char restore_styled[512];
    size_t restore_styled_length = 0;
    volatile sig_atomic_t screen_entered = 0;
    volatile sig_atomic_t style_was_set = 0;
    struct sigaction previous_actions[sizeof handled_signals / sizeof handled_signals[0]];
    std::vector<char> alternate_stack;

    // Where tputs's bytes go (append_to_target).
    std::string* tputs_target = nullptr;
};
Session session;

void emergency_restore() {
    if (session.screen_entered == 0) return;
    session.screen_entered = 0;
    const char* bytes = session.style_was_set ? session.restore_styled : session.restore_plain;
    size_t length = session.style_was_set ? session.restore_styled_length : session.restore_plain_length;
    while (length > 0) {
        const ssize_t written = ::write(session.tty_fd, bytes, length);
        if (written <= 0) break;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    ::tcsetattr(session.tty_fd, TCSANOW, &session.shell_modes);
}

extern "C" void on_deadly_signal(int signal_number) {
    const int saved_errno = errno;
    emergency_restore();
    errno = saved_errno;
    // SA_RESETHAND has put the default action back: the signal raised again
    // ends the process as it would have ended without us.
    ::raise(signal_number);
}

void install_signal_handlers() {
    session.alternate_stack.resize(SIGSTKSZ > 65536 ? SIGSTKSZ : 65536);
    stack_t stack{};
    stack.ss_sp = session.alternate_stack.data();
    stack.ss_size = session.alternate_stack.size();
    ::sigaltstack(&stack, nullptr);  // a stack overflow's SIGSEGV still gets its handler run
    struct sigaction action {};
    action.sa_handler = on_deadly_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (size_t i = 0; i < sizeof handled_signals / sizeof handled_signals[0]; ++i) {
        ::sigaction(handled_signals[i], nullptr, &session.previous_actions[i]);
        // A signal that the user's shell has us ignore (nohup) stays ignored.
        if (session.previous_actions[i].sa_handler == SIG_IGN) continue;
        ::sigaction(handled_signals[i], &action, nullptr);
    }
}

void remove_signal_handlers() {
    for (size_t i = 0; i < sizeof handled_signals / sizeof handled_signals[0]; ++i)
        ::sigaction(handled_signals[i], &session.previous_actions[i], nullptr);
}

// tputs hands its bytes to a plain function; this one collects them.
int append_to_target(int c) {
    session.tputs_target->push_back(static_cast<char>(c));
    return c;
}

// A string capability as terminfo stores it, parameters unexpanded; empty
// when the terminal has none.
std::string raw_capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return value;
}

// A capability without parameters as it goes out, padding applied.
std::string capability(const char* name) {
    const std::string value = raw_capability(name);
    if (value.empty()) return {};
    std::string out;
    session.tputs_target = &out;
    tputs(value.c_str(), 1, append_to_target);
    session.tputs_target = nullptr;
    return out;
}

void prepare_restore_sequences() {
    const std::string plain = capability("sgr0") + capability("cnorm") + capability("rmkx") + capability("rmcup");
    const std::string styled = capability("sgr0") + session.reset_cursor_style + capability("cnorm") +
                               capability("rmkx") + capability("rmcup");
    session.restore_plain_length = std::min(plain.size(), sizeof session.restore_plain);
    std::memcpy(session.restore_plain, plain.data(), session.restore_plain_length);
    session.restore_styled_length = std::min(styled.size(), sizeof session.restore_styled);
    std::memcpy(session.restore_styled, styled.data(), session.restore_styled_length);
}

// --- entering and leaving ------------------------------------------------------

void write_tty(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(session.tty_fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) return;
        done += static_cast<size_t>(written);
    }
}

// Key sequences that terminals send for the keys the installer knows, for
// a terminal whose terminfo entry names other ones (TERM=xterm inside tmux,
// a Linux console entry used over ssh, and so on).
void define_alternative_keys() {
    struct Alternative {
        const char* sequence;
        int key;
    };
    static const Alternative alternatives[] = {
        {"\033[A", KEY_UP},     {"\033OA", KEY_UP},      {"\033[B", KEY_DOWN},   {"\033OB", KEY_DOWN},
        {"\033[C", KEY_RIGHT},  {"\033OC", KEY_RIGHT},   {"\033[D", KEY_LEFT},   {"\033OD", KEY_LEFT},
        {"\033[H", KEY_HOME},   {"\033OH", KEY_HOME},    {"\033[1~", KEY_HOME},  {"\033[7~", KEY_HOME},
        {"\033[F", KEY_END},    {"\033OF", KEY_END},     {"\033[4~", KEY_END},   {"\033[8~", KEY_END},
        {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},     {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
        {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},   {"\033OS", KEY_F(4)},
        {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},
        {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)}, {"\033[19~", KEY_F(8)},
        {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},
        {"\033[[C", KEY_F(3)},  {"\033[[D", KEY_F(4)},   {"\033[[E", KEY_F(5)},  {"\033OM", KEY_ENTER},
    };
    for (const Alternative& a : alternatives)
        if (key_defined(a.sequence) == 0) define_key(a.sequence, a.key);
}

// Colour pair of a foreground and background.  With a pair for each of
// them beside the terminal's default pair 0, pair 1 onward; with just as
// many as there are combinations (64 on 8-colour terminals), light grey on
// black, the commonest, becomes pair 0 and the default colours.

short pair_of(int foreground, int background) {
    if (session.grey_on_black_is_default)
        return static_cast<short>(background * session.foreground_count + (foreground ^ 7));
    return static_cast<short>(1 + background * session.foreground_count + foreground);
}

void set_up_colours() {
    session.colours = Colours::mono;
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 256 && COLOR_PAIRS >= 128)
        session.colours = Colours::vga256;
    else if (COLORS >= 16 && COLOR_PAIRS >= 128)
        session.colours = Colours::ansi16;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64)
        session.colours = Colours::ansi8;
    else
        return;
    session.foreground_count = session.colours == Colours::ansi8 ? 8 : 16;
    session.grey_on_black_is_default = COLOR_PAIRS <= 8 * session.foreground_count;
    auto colour_of = [](int bios) -> short {
        if (session.colours == Colours::vga256) return vga_in_xterm256[bios];
        if (session.colours == Colours::ansi16) return static_cast<short>(bios_to_ansi[bios & 7] + (bios & 8));
        return bios_to_ansi[bios & 7];
    };
    if (session.grey_on_black_is_default) assume_default_colors(colour_of(7), colour_of(0));
    for (int background = 0; background < 8; ++background)
        for (int foreground = 0; foreground < session.foreground_count; ++foreground) {
            const short pair = pair_of(foreground, background);
            if (pair != 0) init_pair(pair, colour_of(foreground), colour_of(background));
        }
}

[[noreturn]] void fail_to_enter() {
    remove_signal_handlers();
    std::fprintf(stderr, "dosfx: the terminal cannot be set up (TERM=%s)\n",
                 std::getenv("TERM") != nullptr ? std::getenv("TERM") : "");
    std::exit(session.failure_status);
}

void enter() {
    install_signal_handlers();
    session.screen = newterm(nullptr, session.tty, session.tty);
    if (session.screen == nullptr) fail_to_enter();
    set_term(session.screen);
    cbreak();  // Ctrl-C and Ctrl-Z keep their signals
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    meta(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    typeahead(-1);     // every key wait shows the whole picture, keys typed ahead or not
    set_escdelay(25);  // a lone Esc is a key, not the start of a sequence, after 25 ms
    define_alternative_keys();
    set_up_colours();
    session.set_cursor_style = raw_capability("Ss");
    session.reset_cursor_style = capability("Se");
    prepare_restore_sequences();
    session.picture_valid = false;
    session.showing_size_message = false;
    session.cursor_look = CursorLook::unknown;
    session.cursor_style_changed = false;
    session.style_was_set = 0;
    session.screen_entered = 1;
    session.state = State::shown;
}

void leave() {
    if (session.cursor_style_changed && !session.reset_cursor_style.empty()) write_tty(session.reset_cursor_style);
    endwin();
    delscreen(session.screen);
    session.screen = nullptr;
    session.screen_entered = 0;
    ::tcsetattr(session.tty_fd, TCSANOW, &session.shell_modes);
    remove_signal_handlers();
}

void at_exit() { host::stop_terminal(); }

// --- drawing ------------------------------------------------------------------

bool too_small() { return LINES < picture_rows || COLS < picture_columns; }

timespec now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return t;
}

long nanoseconds_since(const timespec& then) {
    const timespec t = now();
    return (t.tv_sec - then.tv_sec) * 1'000'000'000L + (t.tv_nsec - then.tv_nsec);
}

void draw_cell(int index, uint16_t cell) {
    const uint8_t character = static_cast<uint8_t>(cell);
    const uint8_t attribute = static_cast<uint8_t>(cell >> 8);
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    attr_t attributes = (attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
    short pair = 0;
    switch (session.colours) {
        case Colours::vga256:
        case Colours::ansi16:
            pair = pair_of(foreground, background);
            break;
        case Colours::ansi8:
            pair = pair_of(foreground & 7, background);
            if ((foreground & 8) != 0) attributes |= A_BOLD;
            break;
        case Colours::mono:
            if (background != 0) attributes |= A_REVERSE;
            if ((foreground & 8) != 0 && foreground != 8) attributes |= A_BOLD;
            if (foreground == 8) attributes |= A_DIM;
            break;
    }
    const wchar_t glyph[2] = {character == 255 ? L' ' : static_cast<wchar_t>(charset::cp437_to_unicode(character)), 0};
    cchar_t shown{};
    setcchar(&shown, glyph, attributes, pair, nullptr);
    mvwadd_wch(stdscr, index / picture_columns, index % picture_columns, &shown);
}

// The message in place of the picture, wrapped at the terminal's width.
void draw_size_message() {
    erase();
    attrset(A_NORMAL);
    host::detail::wrap_size_message("a terminal", COLS, LINES, [](int row, const char* text, size_t length) {
        mvaddnstr(row, 0, text, static_cast<int>(length));
    });
    curs_set(0);
    session.cursor_look = CursorLook::hidden;
    refresh();
}

void show_cursor_look(CursorLook look) {
    if (look == session.cursor_look) return;
    session.cursor_look = look;
    if (look == CursorLook::hidden) {
        curs_set(0);
        return;
    }
    if (session.set_cursor_style.empty()) {
        curs_set(look == CursorLook::block ? 2 : 1);
        return;
    }
    curs_set(1);
    // DECSCUSR: 1 a blinking block, 3 a blinking underline, as the VGA's.
    const char* style = tiparm(session.set_cursor_style.c_str(), look == CursorLook::block ? 1 : 3);
    if (style != nullptr) write_tty(style);
    session.cursor_style_changed = true;
    session.style_was_set = 1;
}

void redraw() {
    session.last_redraw = now();
    if (too_small()) {
        session.showing_size_message = true;
        session.picture_valid = false;
        draw_size_message();
        return;
    }
    if (session.showing_size_message || !session.picture_valid) {
        erase();
        session.showing_size_message = false;
    }
    for (int i = 0; i < picture_cells; ++i) {
        const uint16_t cell = read_cell(static_cast<uint16_t>(i * 2));
        if (session.picture_valid && session.shown_cells[static_cast<size_t>(i)] == cell) continue;
        session.shown_cells[static_cast<size_t>(i)] = cell;
        draw_cell(i, cell);
    }
    session.picture_valid = true;

    const BiosCursor cursor = host::detail::cursor_state();
    const CursorLook look = host::detail::wanted_cursor(cursor);
    if (look == CursorLook::hidden) {
        show_cursor_look(look);
        wmove(stdscr, picture_rows - 1, 0);
        refresh();
        return;
    }
    // Moved while still as it was, then shown: no flash at the old place.
    wmove(stdscr, cursor.row, cursor.column);
    refresh();
    show_cursor_look(look);
}

// --- keys -------------------------------------------------------------------------

using host::detail::extended_key;

uint16_t bios_word_of_key(int key) {
    switch (key) {
        case KEY_UP:
            return extended_key(0x48);
        case KEY_DOWN:
            return extended_key(0x50);
        case KEY_LEFT:
            return extended_key(0x4B);
        case KEY_RIGHT:
            return extended_key(0x4D);
        case KEY_HOME:
        case KEY_A1:
            return extended_key(0x47);
        case KEY_END:
        case KEY_C1:
            return extended_key(0x4F);
        case KEY_PPAGE:
        case KEY_A3:
            return extended_key(0x49);
        case KEY_NPAGE:
        case KEY_C3:
            return extended_key(0x51);
        case KEY_IC:
            return extended_key(0x52);
        case KEY_DC:
            return extended_key(0x53);
        case KEY_BTAB:
            return extended_key(0x0F);  // Shift-Tab
        case KEY_BACKSPACE:
            return 0x0E08;
        case KEY_ENTER:
            return 0x1C0D;
        default:
            break;
    }
    // F1-F10 and their Shift, Ctrl and Alt forms, as xterm's terminfo
    // numbers them (F13-F22, F25-F34, F49-F58).  The BIOS service that the
    // installer uses has no F11 and F12.
    for (int n = 1; n <= 10; ++n) {
        if (key == KEY_F(n)) return extended_key(static_cast<uint8_t>(0x3B + n - 1));
        if (key == KEY_F(12 + n)) return extended_key(static_cast<uint8_t>(0x54 + n - 1));
        if (key == KEY_F(24 + n)) return extended_key(static_cast<uint8_t>(0x5E + n - 1));
        if (key == KEY_F(48 + n)) return extended_key(static_cast<uint8_t>(0x68 + n - 1));
    }
    return 0;
}

// Esc, or Alt with a letter or digit, which terminals send as Esc and the
// key: curses, having waited for the rest of a key sequence, holds that key
// already.  Alt with a letter is the letter's scan code as an extended key,
// Alt with 1 to 0, - and = the scan codes 78h to 83h, as the BIOS gives
// them.  Anything else behind the Esc is put back and read as a key of its
// own.
uint16_t escape_or_alt() {
    nodelay(stdscr, TRUE);
    wint_t next = 0;
    const int kind = wget_wch(stdscr, &next);
    nodelay(stdscr, FALSE);
    if (kind == OK) {
        if (const uint16_t alt = host::detail::bios_word_of_alt(static_cast<char32_t>(next)); alt != 0) return alt;
        unget_wch(static_cast<wchar_t>(next));
    } else if (kind == KEY_CODE_YES) {
        ungetch(static_cast<int>(next));
    }
    return bios_key_escape;
}

// The terminal went away under a key wait: end as a hang-up would.
[[noreturn]] void terminal_lost() {
    host::stop_terminal();
    ::signal(SIGHUP, SIG_DFL);
    ::raise(SIGHUP);
    std::exit(session.failure_status);
}

}  // namespace

void cells_changed() {
    if (session.state == State::off) return;
    if (session.state == State::ready) enter();
    if (nanoseconds_since(session.last_redraw) >= redraw_interval_ns) redraw();
}

uint16_t read_key() {
    if (session.state == State::off) return bios_key_escape;
    if (session.state == State::ready) enter();
    for (;;) {
        redraw();
        wint_t c = 0;
        errno = 0;
        const int kind = wget_wch(stdscr, &c);
        if (kind == ERR) {
            if (errno == EINTR) continue;
            terminal_lost();
        }
        if (kind == KEY_CODE_YES && c == KEY_RESIZE) {
            session.picture_valid = false;
            continue;
        }
        const uint16_t word = kind == KEY_CODE_YES ? bios_word_of_key(static_cast<int>(c))
                              : c == 27            ? escape_or_alt()
                                                   : host::detail::bios_word_of_character(static_cast<char32_t>(c));
        if (too_small()) {
            if (word == bios_key_escape) {
                host::stop_terminal();
                std::exit(session.quit_status);
            }
            continue;
        }
        if (word != 0) return word;
    }
}

void flush_keys() {
    if (session.state == State::shown) flushinp();
}

bool hold_console_char(char c) {
    if (session.state != State::shown) return false;
    session.held_console.push_back(c);
    return true;
}

}  // namespace host::terminal

namespace host {

bool start_terminal(int user_left_status, int unusable_status, std::string& error) {
    using namespace host::terminal;
    if (session.state != State::off) return true;
    session.tty_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (session.tty_fd < 0) {
        error = std::string("/dev/tty cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    auto refuse = [&](const std::string& why) {
        ::close(session.tty_fd);
        session.tty_fd = -1;
        error = why;
        return false;
    };
    // The cells go out as Unicode; a locale that is not UTF-8 is replaced
    // by C.UTF-8 for the characters' sake.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0 && std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        return refuse("no UTF-8 locale for the screen's characters (C.UTF-8 is missing)");
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == 0) return refuse("TERM is not set, so the terminal's type is unknown");
    int status = 0;
    if (setupterm(type, session.tty_fd, &status) != OK) {
        if (status == -1) return refuse("no terminfo database to look TERM=" + std::string(type) + " up in");
        return refuse("TERM=" + std::string(type) + " is not a terminal type that terminfo knows");
    }
    const bool can_address = !raw_capability("cup").empty();
    del_curterm(cur_term);
    if (!can_address) return refuse("TERM=" + std::string(type) + " cannot place the cursor");
    if (::tcgetattr(session.tty_fd, &session.shell_modes) != 0)
        return refuse(std::string("/dev/tty: ") + std::strerror(errno));
    session.tty = ::fdopen(session.tty_fd, "r+");
    if (session.tty == nullptr) return refuse(std::string("/dev/tty: ") + std::strerror(errno));
    session.quit_status = user_left_status;
    session.failure_status = unusable_status;
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(at_exit) == 0;
    session.state = State::ready;
    return true;
}

void stop_terminal() {
    using namespace host::terminal;
    if (session.state == State::off) return;
    if (session.state == State::shown) leave();
    std::fclose(session.tty);
    session.tty = nullptr;
    session.tty_fd = -1;
    session.state = State::off;
    if (!session.held_console.empty()) {
        std::fwrite(session.held_console.data(), 1, session.held_console.size(), stdout);
        session.held_console.clear();
    }
    std::fflush(stdout);
}

}  // namespace host
