// dosfx: the host tool around the DOS installer.  It reads installer
// files (any program image with the archive appended) with the same code
// that the installer runs on DOS, through the host backend.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "tools/dosfx/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"dosfx - self-extracting installers for MS-DOS, and the tools around them"};
    app.set_version_flag("--version", "dosfx 0.1.0");
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 success; 1 an entry damaged, refused or not written, or an existing file "
        "in the way; 2 the file is not an installer, cannot be read, or its archive is truncated; "
        "other values are usage errors.\n"
        "Run 'dosfx COMMAND --help' for the options of a command.");

    std::string file;
    std::string directory = ".";
    bool overwrite = false;
    bool skip_existing = false;

    CLI::App* list = app.add_subcommand("list", "List the files in an installer");
    list->add_option("FILE", file, "installer file")->required();

    CLI::App* test = app.add_subcommand("test", "Decode every file of an installer and check its CRC, writing nothing");
    test->add_option("FILE", file, "installer file")->required();

    CLI::App* extract = app.add_subcommand("extract", "Extract the files of an installer into a directory");
    extract->add_option("FILE", file, "installer file")->required();
    extract->add_option("-d,--directory", directory, "directory to extract into (default: the current one)");
    CLI::Option* overwrite_option =
        extract->add_flag("--overwrite", overwrite, "replace files that already exist");
    extract->add_flag("--skip-existing", skip_existing, "keep files that already exist and go on")
        ->excludes(overwrite_option);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    if (list->parsed()) return dosfx::list_command(file);
    if (test->parsed()) return dosfx::test_command(file);
    ExistingFiles policy = overwrite ? ExistingFiles::overwrite
                           : skip_existing ? ExistingFiles::skip
                                           : ExistingFiles::refuse;
    return dosfx::extract_command(file, directory, policy);
}
