// dosfx run: the installer's own run, as DOS would run it, with DOS drives
// mapped onto host directories and the user's terminal as its screen and
// keyboard.
//
// The configuration is the record inside FILE's program image, not the
// tool's own defaults, so the run shows exactly what that installer shows
// on DOS.  The installer reaches its own file as DOS hands it over, a full
// DOS path: FILE's directory becomes the last drive letter that no --drive
// takes (Z: unless it is taken), and the path is that letter's root and
// FILE's name.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "hostlib/error_line.h"
#include "hostlib/reading/config_record.h"
#include "hostlib/running/run.h"
#include "installer/installer_config.h"
#include "installer/run_installer.h"
#include "platform/host/host_io.h"
#include "platform/host/host_platform.h"

namespace dosfx {

namespace fs = std::filesystem;

namespace {

int exit_status_of(RunResult result) {
    switch (result) {
        case run_installed:
            return run_exit_installed;
        case run_damaged:
            return run_exit_damaged;
        case run_no_archive:
            return run_exit_no_archive;
        case run_cancelled:
            return run_exit_cancelled;
        case run_no_memory:
            return run_exit_no_memory;
        case run_write_failed:
            return run_exit_write_failed;
    }
    return run_exit_damaged;
}

}  // namespace

int run_in_terminal(const std::string& file, std::map<char, std::string> drives) {
    // As a DOSBox user mounts the directory they are in.
    if (drives.empty()) drives.emplace('C', ".");

    std::string why;
    const std::optional<InstallerConfig> config = read_config_record(file, why);
    if (!config) {
        error_line(why);
        return run_exit_bad_file;
    }

    host::unmap_all_drives();
    for (const auto& [letter, directory] : drives) {
        if (!host::map_drive(letter, directory)) {
            error_line("--drive " + std::string(1, letter) + "=" + directory + ": cannot be used as a drive");
            return run_exit_bad_setup;
        }
    }
    char own_drive = 0;
    for (char letter = 'Z'; letter >= 'A' && own_drive == 0; --letter)
        if (drives.count(letter) == 0) own_drive = letter;
    if (own_drive == 0) {
        error_line("no drive letter is left for the directory of " + file);
        return run_exit_bad_setup;
    }
    std::error_code ec;
    const fs::path own = fs::absolute(host::fs_path(file), ec);
    // The installer's own drive is a write-protected disk: nothing is made
    // beside the installer, whatever its destination says.
    if (ec || !host::map_drive(own_drive, host::utf8_path(own.parent_path())) || !host::protect_drive(own_drive)) {
        error_line(file + ": its directory cannot be used as a drive");
        return run_exit_bad_file;
    }
    const std::string own_path = std::string(1, own_drive) + ":\\" + host::utf8_path(own.filename());
    if (host::host_path_of(own_path.c_str()).empty()) {
        error_line(file + ": its name cannot be handed to the installer as a DOS file name; rename it");
        return run_exit_bad_file;
    }
    // The installer starts on C:, or on the first drive there is.
    host::select_drive(drives.count('C') != 0 ? 'C' : drives.begin()->first);

    std::string no_terminal;
    if (!host::start_terminal(run_exit_cancelled, run_exit_bad_setup, no_terminal)) {
        error_line("run needs a terminal: " + no_terminal);
        return run_exit_bad_setup;
    }
    std::memcpy(&installer_config, &*config, sizeof(InstallerConfig));
    const RunResult result = run_installer(own_path.c_str());
    host::stop_terminal();
    return exit_status_of(result);
}

}  // namespace dosfx
