// The console of `dosfx run` on Windows: the cell buffer drawn into a
// console screen buffer of its own, keys read back as BIOS words, through
// the Win32 console API.
//
// A screen buffer of its own is the console's counterpart of a terminal's
// alternate screen: the user's buffer, with what it shows and its cursor,
// is made active again at the end, and the installer's closing text is
// printed into it, below the command line.
//
// Cells: the 80 x 25 picture sits in the buffer's top-left corner.  Code
// page 437 goes out in Unicode as the VGA font draws it (control codes
// too); 0 and 255 are blank.  A console attribute has the layout of a VGA
// attribute (foreground bits 0-3, background bits 4-7, blue, green, red,
// intensity), so the sixteen colours map one to one.  Consoles do not
// blink: bit 7 shows as VGA shows a blinking character while it is
// visible, steady on the background of bits 4-6.
//
// Cursor: hidden while bit 5 of the start scan line is set (or start lies
// below end); otherwise a block (insert mode) or an underline, by the
// console cursor's size.
//
// A console window smaller than 80 x 25 shows a message instead of the
// picture until it is made large enough; key waits do not return
// meanwhile, and Esc on the message leaves dosfx.  Ctrl-C and Ctrl-Break
// give the console back (the user's buffer active, its modes as they were)
// and end the process with status 130, as Ctrl-C ends it on Linux.

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "charset/cp437.h"
#include "platform/host/common/bios_keys.h"
#include "platform/host/common/host_common.h"
#include "platform/host/common/terminal_picture.h"
#include "platform/host/host_platform.h"
#include "platform/host/terminal.h"

namespace host::terminal {

namespace {

using host::detail::CursorLook;
using host::detail::picture_columns;
using host::detail::picture_rows;
constexpr int picture_cells = picture_columns * picture_rows;
constexpr DWORD redraw_interval_ms = 30;
constexpr int interrupted_status = 130;

enum class State { off, ready, shown };

State state = State::off;
int quit_status = 0;
HANDLE input = INVALID_HANDLE_VALUE;
HANDLE user_screen = INVALID_HANDLE_VALUE;
HANDLE screen = INVALID_HANDLE_VALUE;
DWORD user_input_mode = 0;
std::atomic<bool> screen_entered{false};

std::array<CHAR_INFO, picture_cells> shown_cells{};
bool showing_size_message = false;
DWORD last_redraw = 0;
std::string held_console;

// --- entering and leaving ------------------------------------------------------

void give_back() {
    if (!screen_entered.exchange(false)) return;
    ::SetConsoleActiveScreenBuffer(user_screen);
    ::SetConsoleMode(input, user_input_mode);
}

// Ctrl-C and Ctrl-Break arrive on a thread of their own; the console is
// given back before the process ends.
BOOL WINAPI on_control(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    give_back();
    ::ExitProcess(interrupted_status);
}

void enter() {
    screen = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "dosfx: the console cannot be set up\n");
        std::exit(1);
    }
    // At least 80 x 25 cells, so that the picture fits however the window
    // is sized.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(screen, &info);
    COORD size = info.dwSize;
    if (size.X < picture_columns) size.X = picture_columns;
    if (size.Y < picture_rows) size.Y = picture_rows;
    ::SetConsoleScreenBufferSize(screen, size);
    ::SetConsoleActiveScreenBuffer(screen);
    // Keys one by one, resizes reported; Ctrl-C stays a signal.
    ::SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_PROCESSED_INPUT);
    screen_entered = true;
    showing_size_message = false;
    for (CHAR_INFO& cell : shown_cells) cell = CHAR_INFO{};
    shown_cells[0].Attributes = 0xFFFF;  // nothing drawn yet
    state = State::shown;
}

void leave() {
    give_back();
    ::CloseHandle(screen);
    screen = INVALID_HANDLE_VALUE;
}

void at_exit() { host::stop_terminal(); }

// --- drawing ------------------------------------------------------------------

bool too_small(int& columns, int& rows) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(screen, &info) == 0) return false;
    columns = info.srWindow.Right - info.srWindow.Left + 1;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return columns < picture_columns || rows < picture_rows;
}

CHAR_INFO console_cell(uint16_t cell) {
    const uint8_t character = static_cast<uint8_t>(cell);
    CHAR_INFO out{};
    out.Char.UnicodeChar =
        character == 0 || character == 255 ? L' ' : static_cast<wchar_t>(charset::cp437_to_unicode(character));
    out.Attributes = static_cast<WORD>((cell >> 8) & 0x7F);
    return out;
}

void show_cursor() {
    const BiosCursor cursor = host::detail::cursor_state();
    const CursorLook wanted = host::detail::wanted_cursor(cursor);
    const bool hidden = wanted == CursorLook::hidden;
    CONSOLE_CURSOR_INFO look{};
    look.bVisible = hidden ? FALSE : TRUE;
    look.dwSize = wanted == CursorLook::block ? 100 : 25;
    if (!hidden)
        ::SetConsoleCursorPosition(screen, COORD{static_cast<SHORT>(cursor.column), static_cast<SHORT>(cursor.row)});
    ::SetConsoleCursorInfo(screen, &look);
}

// The message in place of the picture, wrapped at the window's width and
// written where the window shows it.
void draw_size_message(int columns, int rows) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(screen, &info);
    DWORD done = 0;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    ::FillConsoleOutputCharacterW(screen, L' ', cells, COORD{0, 0}, &done);
    ::FillConsoleOutputAttribute(screen, 0x07, cells, COORD{0, 0}, &done);
    host::detail::wrap_size_message("a console window", columns, rows, [&](int row, const char* text, size_t length) {
        const std::wstring line(text, text + length);  // ASCII only
        ::WriteConsoleOutputCharacterW(screen, line.c_str(), static_cast<DWORD>(line.size()),
                                       COORD{info.srWindow.Left, static_cast<SHORT>(info.srWindow.Top + row)}, &done);
    });
    CONSOLE_CURSOR_INFO look{25, FALSE};
    ::SetConsoleCursorInfo(screen, &look);
}

void redraw() {
    last_redraw = ::GetTickCount();
    int columns = 0, rows = 0;
    if (too_small(columns, rows)) {
        showing_size_message = true;
        draw_size_message(columns, rows);
        return;
    }
    if (showing_size_message) {
        showing_size_message = false;
        shown_cells[0].Attributes = 0xFFFF;
    }
    std::array<CHAR_INFO, picture_cells> cells{};
    bool changed = false;
    for (int i = 0; i < picture_cells; ++i) {
        cells[static_cast<size_t>(i)] = console_cell(read_cell(static_cast<uint16_t>(i * 2)));
        const CHAR_INFO& was = shown_cells[static_cast<size_t>(i)];
        changed = changed || was.Char.UnicodeChar != cells[static_cast<size_t>(i)].Char.UnicodeChar ||
                  was.Attributes != cells[static_cast<size_t>(i)].Attributes;
    }
    if (changed) {
        SMALL_RECT area{0, 0, picture_columns - 1, picture_rows - 1};
        ::WriteConsoleOutputW(screen, cells.data(), COORD{picture_columns, picture_rows}, COORD{0, 0}, &area);
        shown_cells = cells;
    }
    show_cursor();
}

// --- keys -------------------------------------------------------------------------

uint16_t extended(uint8_t scan_code) { return host::detail::extended_key(scan_code); }

// The BIOS word of a key that has no character: the cursor and editing
// keys, F1-F10 with Shift, Ctrl and Alt as the BIOS numbers them.  0 for
// a key the BIOS service does not deliver (F11, F12, a lone Shift).
uint16_t bios_word_of_key(WORD key, DWORD modifiers) {
    const bool shift = (modifiers & SHIFT_PRESSED) != 0;
    const bool ctrl = (modifiers & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    const bool alt = (modifiers & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    if (key >= VK_F1 && key <= VK_F10) {
        const uint8_t n = static_cast<uint8_t>(key - VK_F1);
        if (alt) return extended(static_cast<uint8_t>(0x68 + n));
        if (ctrl) return extended(static_cast<uint8_t>(0x5E + n));
        if (shift) return extended(static_cast<uint8_t>(0x54 + n));
        return extended(static_cast<uint8_t>(0x3B + n));
    }
    switch (key) {
        case VK_UP:
            return extended(0x48);
        case VK_DOWN:
            return extended(0x50);
        case VK_LEFT:
            return extended(0x4B);
        case VK_RIGHT:
            return extended(0x4D);
        case VK_HOME:
            return extended(0x47);
        case VK_END:
            return extended(0x4F);
        case VK_PRIOR:
            return extended(0x49);
        case VK_NEXT:
            return extended(0x51);
        case VK_INSERT:
            return extended(0x52);
        case VK_DELETE:
            return extended(0x53);
        default:
            return 0;
    }
}

uint16_t bios_word_of(const KEY_EVENT_RECORD& key) {
    const wchar_t c = key.uChar.UnicodeChar;
    const bool alt = (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    const bool ctrl = (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    const bool shift = (key.dwControlKeyState & SHIFT_PRESSED) != 0;
    const uint16_t special = bios_word_of_key(key.wVirtualKeyCode, key.dwControlKeyState);
    if (special != 0) return special;
    // AltGr is Ctrl and Alt together and types a character of its own.
    if (alt && !ctrl) {
        const wchar_t base = key.wVirtualKeyCode >= '0' && key.wVirtualKeyCode <= 'Z'
                                 ? static_cast<wchar_t>(key.wVirtualKeyCode)
                             : key.wVirtualKeyCode == VK_OEM_MINUS ? L'-'
                             : key.wVirtualKeyCode == VK_OEM_PLUS  ? L'='
                                                                   : c;
        return host::detail::bios_word_of_alt(base);
    }
    if (c == L'\t' && shift) return extended(0x0F);  // Shift-Tab
    if (c != 0) return host::detail::bios_word_of_character(c);
    // Keys whose character a console may leave out (wine's gives Esc
    // without one).
    switch (key.wVirtualKeyCode) {
        case VK_ESCAPE:
            return 0x011B;
        case VK_RETURN:
            return ctrl ? 0x1C0A : 0x1C0D;
        case VK_BACK:
            return 0x0E08;
        case VK_TAB:
            return shift ? extended(0x0F) : 0x0F09;
        default:
            return 0;
    }
}

}  // namespace

void cells_changed() {
    if (state == State::off) return;
    if (state == State::ready) enter();
    if (::GetTickCount() - last_redraw >= redraw_interval_ms) redraw();
}

uint16_t read_key() {
    if (state == State::off) return 0x011B;
    if (state == State::ready) enter();
    for (;;) {
        redraw();
        INPUT_RECORD record{};
        DWORD got = 0;
        if (::ReadConsoleInputW(input, &record, 1, &got) == 0 || got == 0) {
            host::stop_terminal();
            std::exit(1);
        }
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) continue;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const uint16_t word = bios_word_of(record.Event.KeyEvent);
        int columns = 0, rows = 0;
        if (too_small(columns, rows)) {
            if (word == 0x011B) {
                host::stop_terminal();
                std::exit(quit_status);
            }
            continue;
        }
        if (word != 0) return word;
    }
}

void flush_keys() {
    if (state == State::shown) ::FlushConsoleInputBuffer(input);
}

bool hold_console_char(char c) {
    if (state != State::shown) return false;
    held_console.push_back(c);
    return true;
}

}  // namespace host::terminal

namespace host {

bool start_terminal(int user_left_status, int unusable_status, std::string& error) {
    using namespace host::terminal;
    (void)unusable_status;
    if (state != State::off) return true;
    input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    user_screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || user_screen == INVALID_HANDLE_VALUE || ::GetConsoleMode(input, &mode) == 0) {
        if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
        if (user_screen != INVALID_HANDLE_VALUE) ::CloseHandle(user_screen);
        input = user_screen = INVALID_HANDLE_VALUE;
        error = "no console to run in (CONIN$ cannot be opened)";
        return false;
    }
    user_input_mode = mode;
    quit_status = user_left_status;
    ::SetConsoleCtrlHandler(on_control, TRUE);
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(at_exit) == 0;
    state = State::ready;
    return true;
}

void stop_terminal() {
    using namespace host::terminal;
    if (state == State::off) return;
    if (state == State::shown) leave();
    ::SetConsoleCtrlHandler(on_control, FALSE);
    ::CloseHandle(input);
    ::CloseHandle(user_screen);
    input = user_screen = INVALID_HANDLE_VALUE;
    state = State::off;
    if (!held_console.empty()) {
        std::fwrite(held_console.data(), 1, held_console.size(), stdout);
        held_console.clear();
    }
    std::fflush(stdout);
}

}  // namespace host
