/*
 * Puts the installer's global state into a known condition, feeds it keys and takes down what it
 * shows. A script goes through push_script, which has parse_keys turn each stretch into BIOS words
 * and queues them with the simulator; a KeyWaitRecorder that is alive while the installer runs
 * then copies the screen at each wait. The configuration is a shared global, so a test that edits
 * it needs restore_default_config to keep the change from the next one.
 */
#include "support/run_scene.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>

#include "platform/sim/sim_platform.h"
#include "screen/text_screen.h"

namespace support {

namespace {

// Taken during static initialisation, before any test runs.  The record is
// constant-initialised in the core, so it holds its defaults by then.
const InstallerConfig pristine_config = installer_config;

}  // namespace

const InstallerConfig& default_installer_config() { return pristine_config; }

void restore_default_config() { installer_config = pristine_config; }

// The >= keeps one byte for the terminating zero, and clearing the whole field first leaves no
// tail of a longer earlier text.
void set_config_text(ConfigText& field, const std::string& text) {
    if (text.size() >= sizeof(field.text)) throw std::invalid_argument("text too long for a ConfigText");
    std::memset(field.text, 0, sizeof(field.text));
    std::memcpy(field.text, text.data(), text.size());
}

// A key of character 255 can only come back as 255 once it has been read
// from the BIOS: a pending scan code is a signed byte and never reads so.
void drain_pending_scan_code() {
    sim::push_keys({0x00FF});
    // 255 means nothing was pending and the pushed key is already used up. Another value was the
    // pending scan code, so a second read has to take the pushed key.
    if (read_key() != 255) read_key();
}

// Turns "<A*3>b" into the words for A, A, A and b. A > outside brackets stands for itself, while <
// opens a name and so has to be written <lt>.
std::vector<uint16_t> parse_keys(const std::string& script) {
    static const std::pair<const char*, uint16_t> named[] = {
        {"Enter", sim::key_enter}, {"Esc", bios_key_escape}, {"Bs", sim::key_backspace}, {"Tab", sim::key_tab},
        {"Home", sim::key_home},   {"End", sim::key_end},    {"Left", sim::key_left},    {"Right", sim::key_right},
        {"Up", sim::key_up},       {"Down", sim::key_down},  {"PgUp", sim::key_page_up}, {"PgDn", sim::key_page_down},
        {"Ins", sim::key_insert},  {"Del", sim::key_delete}, {"F1", sim::key_f1},        {"F10", sim::key_f10},
        {"lt", sim::key('<')},
    };
    std::vector<uint16_t> keys;
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] != '<') {
            keys.push_back(sim::key(script[i]));
            continue;
        }
        const std::size_t close = script.find('>', i + 1);
        if (close == std::string::npos) throw std::invalid_argument("unclosed < in key script: " + script);
        std::string name = script.substr(i + 1, close - i - 1);
        int count = 1;
        // For "Left*12" the count becomes 12 and the name is cut back to "Left"; stoi throws when
        // no number follows the star.
        if (const std::size_t star = name.find('*'); star != std::string::npos) {
            count = std::stoi(name.substr(star + 1));
            name.resize(star);
        }
        std::optional<uint16_t> key;
        for (const auto& [n, k] : named)
            if (name == n) key = k;
        // The table is tried first, then a single character, then hex, so "<0>" is the character 0
        // and only a longer name starting with 0x is read as a BIOS word.
        if (!key && name.size() == 1) key = sim::key(name[0]);
        if (!key && name.rfind("0x", 0) == 0) key = static_cast<uint16_t>(std::stoul(name, nullptr, 16));
        if (!key) throw std::invalid_argument("unknown key <" + name + "> in key script");
        keys.insert(keys.end(), static_cast<std::size_t>(count), *key);
        // The loop's own ++i then steps past the closing bracket.
        i = close;
    }
    return keys;
}

void push_script(const std::string& script) {
    const std::string ahead_start = "<Ahead>";
    const std::string ahead_end = "</Ahead>";
    std::size_t at = 0;
    while (at < script.size()) {
        const std::size_t open = script.find(ahead_start, at);
        // Without a further <Ahead>, open is npos, which as a length makes substr take the rest of
        // the script.
        for (uint16_t key : parse_keys(script.substr(at, open == std::string::npos ? open : open - at)))
            sim::push_keys({key});
        if (open == std::string::npos) break;
        const std::size_t from = open + ahead_start.size();
        const std::size_t close = script.find(ahead_end, from);
        if (close == std::string::npos) throw std::invalid_argument("unclosed <Ahead> in key script: " + script);
        for (uint16_t key : parse_keys(script.substr(from, close - from))) sim::push_keys_typed_ahead({key});
        at = close + ahead_end.size();
    }
}

KeyWaitRecorder::KeyWaitRecorder() {
    // The hook keeps a pointer to this object, which is why the destructor must remove it and the
    // class cannot be copied.
    sim::on_key_wait([this] { screens_.push_back(current_screen(true)); });
}

KeyWaitRecorder::~KeyWaitRecorder() { sim::on_key_wait(nullptr); }

// Each cell is a character byte followed by its attribute, so row 2, column 3 is read at (80 + 2)
// * 2 = 164.
std::string row_text(const Screen& screen, int row, int first, int last) {
    std::string text;
    for (int c = first; c <= last; ++c)
        text += static_cast<char>(screen.cells[static_cast<std::size_t>(((row - 1) * 80 + (c - 1)) * 2)]);
    return text;
}

DosStamp dos_stamp_of(const std::string& host_path) {
    struct stat st {};
    if (::stat(host_path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + host_path);
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    DosStamp stamp;
    // DOS keeps seconds in steps of two: 13:45:30 packs as 13, 45 and 15, giving 0x6DAF.
    stamp.time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    // tm_year counts from 1900 and DOS from 1980, so 124 becomes 44; tm_mon starts at 0 and DOS
    // months at 1.
    stamp.date = static_cast<uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    return stamp;
}

}  // namespace support
