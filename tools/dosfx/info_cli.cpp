// The options of dosfx info, for the tool's command line.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>

#include "tools/dosfx/commands.h"

namespace dosfx {

namespace fs = std::filesystem;

// The two output options store through callbacks that hold request by reference, so it must still
// exist when app parses. A callback runs only if its option was given; otherwise the field stays
// as the caller left it.
CLI::App* add_info_subcommand(CLI::App& app, InfoRequest& request) {
    CLI::App* info = app.add_subcommand("info", "Show an installer's settings, or write them as an INI file");
    info->add_option("FILE", request.file, "installer file")->required();
    info->add_option_function<std::string>(
            "--ini", [&request](const std::string& v) { request.ini = v; },
            "write the settings and the list of files as an INI file for dosfx build --config")
        ->type_name("OUT.INI");
    info->add_option_function<std::string>(
            "--intro", [&request](const std::string& v) { request.intro = v; },
            "write the introduction screen as a 4,000-byte screen dump, which the INI file names")
        ->type_name("OUT.BIN")
        ->check([](const std::string& v) {
            // An empty string accepts the name; other text becomes a usage error before
            // request.intro is set. The extension includes its dot, so INTRO.BIN gives .BIN and
            // passes, while a file named just .BIN has no extension and is refused.
            const std::string extension = fs::path(v).extension().string();
            return extension.size() == 4 && (extension == ".BIN" || extension == ".bin" || extension == ".Bin")
                       ? std::string()
                       : std::string("the screen dump's name must end in .BIN, which dosfx build reads as one");
        });
    // One flag covers both outputs.
    info->add_flag("--force", request.force, "replace OUT.INI and OUT.BIN if they exist");
    info->footer(
        "Exit status: 0 shown (and written); 1 written, but the INI file cannot make the same installer (each "
        "reason is named), or an output exists without --force; 2 FILE cannot be read, is no installer or "
        "holds no configuration record; 5 an output could not be written; 64 a usage error.");
    return info;
}

}  // namespace dosfx
