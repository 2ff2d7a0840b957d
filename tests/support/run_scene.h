// What tests of the interactive installer need around the core's module
// state: the configuration record as built, the key reader's pending scan
// code, the screens shown while the installer waits for keys, and the DOS
// stamp of a written file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/installer_config.h"
#include "support/golden_screen.h"

namespace support {

// The record as the program image holds it, copied before any test ran.
const InstallerConfig& default_installer_config();
// Puts installer_config back to that copy (the prompt edits destination in
// place, tests change the rest).
void restore_default_config();
// Sets a text field; the text must fit (at most 74 characters).
void set_config_text(ConfigText& field, const std::string& text);

// The key reader keeps a scan code pending across calls and tests.  This
// reads it away if there is one, consuming no key of the script; call it
// with an empty script.
void drain_pending_scan_code();

// A key script in a short notation: characters stand for themselves, and
// <Name> or <Name*n> for a named key, n times: Enter, Esc, Bs, Tab, Home,
// End, Left, Right, Up, Down, PgUp, PgDn, Ins, Del, F1, F10, lt (the
// character <), a single character (<A*61>), or a BIOS word in hex
// (<0x6E00>).
std::vector<uint16_t> parse_keys(const std::string& script);
// As parse_keys, and keys between <Ahead> and </Ahead> are typed ahead: they wait in
// the BIOS buffer until the installer reads them or drops them.
void push_script(const std::string& script);

// While it lives, records the screen and the cursor at every key wait.
class KeyWaitRecorder {
  public:
    KeyWaitRecorder();
    ~KeyWaitRecorder();
    KeyWaitRecorder(const KeyWaitRecorder&) = delete;
    KeyWaitRecorder& operator=(const KeyWaitRecorder&) = delete;
    const std::vector<Screen>& screens() const { return screens_; }

  private:
    std::vector<Screen> screens_;
};

// The text of one screen row, columns first to last (1-based), as bytes.
std::string row_text(const Screen& screen, int row, int first = 1, int last = 80);

// A host file's modification time as DOS packs it, in local time.
struct DosStamp {
    uint16_t time = 0;
    uint16_t date = 0;
    bool operator==(const DosStamp&) const = default;
};
DosStamp dos_stamp_of(const std::string& host_path);

}  // namespace support
