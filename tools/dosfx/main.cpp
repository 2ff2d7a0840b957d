// dosfx: the host tool around the DOS installer.  It makes installer
// files, and reads them (any program image with the archive appended) with
// the same code that the installer runs on DOS, through the host backend.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "hostlib/building/build.h"
#include "hostlib/reading/extraction.h"
#include "hostlib/reading/listing.h"
#include "hostlib/version.h"
#include "platform/host/host_io.h"
#include "tools/dosfx/commands.h"
#include "tools/dosfx/usage.h"

// Turns the command line into one call of one command function, whose result becomes the exit
// status. The order of the stages matters: subcommands and options are bound to local variables,
// the parse fills those variables, and the chain of parsed() tests picks the command. CLI11 keeps
// references to the variables, so they have to stay alive and in place until the parse is over.
// Several subcommands share the same variables, which works because a run takes exactly one
// subcommand.
int main(int argc, char** argv) {
    // The arguments in UTF-8 on every host (Windows hands them over in
    // UTF-16), and standard streams that pass bytes unchanged.
    host::prepare_standard_streams();
    std::vector<std::string> arguments = host::program_arguments(argc, argv);
    // The parser takes a mutable argv, so words holds pointers into the strings of arguments;
    // growing or changing arguments after this would leave them dangling. The closing nullptr
    // matches the form of argv and is not counted: for 'dosfx list A.EXE' words has four elements
    // and the count passed on is 3.
    std::vector<char*> words;
    for (std::string& argument : arguments) words.push_back(argument.data());
    words.push_back(nullptr);

    CLI::App app{"dosfx - self-extracting installers for MS-DOS, and the tools around them"};
    // "/dir/file" is a path on every host, never an option in the Windows style.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("dosfx ") + dosfx::version);
    // Exactly one command is demanded; the dispatch at the end relies on it.
    app.require_subcommand(1);
    app.footer(
        "Exit status, the same scheme for every command: 0 success; 1 an entry damaged or refused, or a file "
        "in the way; 2 the input cannot be read or is not an installer (an archive cut short or damaged gives 1, with "
        "every complete entry read); 3 (run) no archive; "
        "4 (run) cancelled; 5 a file could not be written; 6 out of memory; 7 (run) a bad --drive or no "
        "terminal; 64 a usage error; 128 + N ended by signal N.\n"
        "Run 'dosfx COMMAND --help' for the options of a command.");

    std::string file;
    std::string directory = ".";
    bool overwrite = false;
    bool skip_existing = false;
    dosfx::ReadingOptions reading;

    // What the three reading commands share: FILE, the entries to take and -q.
    auto add_reading = [&](CLI::App* command, const char* quiet_help) {
        // Positionals are filled in the order they are added, so FILE has to come before the
        // open-ended ENTRY: with the arguments A.EXE, *.DAT and GAME.* the first goes to file and
        // the other two to reading.patterns.
        command->add_option("FILE", file, "installer file; - reads it from standard input")->required();
        command
            ->add_option("ENTRY", reading.patterns,
                         "entries to take, by name or DOS wildcard (*.DAT, GAME.*), matched without regard to "
                         "case; default: all")
            ->type_name("ENTRY");
        command->add_flag("-q,--quiet", reading.quiet, quiet_help);
    };

    CLI::App* list = app.add_subcommand("list", "List the files in an installer");
    add_reading(list, "print only the names, one a line");
    list->add_flag("--json", reading.json, "print the archive and its entries as one JSON object (see dosfx(1))");

    CLI::App* test = app.add_subcommand("test", "Decode every file of an installer and check its CRC, writing nothing");
    add_reading(test, "print only problems: no line for the files that are fine");
    test->add_flag("--json", reading.json, "print the archive, its entries and each result as one JSON object");

    CLI::App* extract = app.add_subcommand("extract", "Extract the files of an installer into a directory");
    add_reading(extract, "print only problems: no progress bar, no line for each file");
    CLI::Option* directory_option =
        extract->add_option("-d,--directory", directory, "directory to extract into (default: the current one)");
    CLI::Option* overwrite_option = extract->add_flag("--overwrite", overwrite, "replace files that already exist");
    // CLI11 applies an exclusion in both directions, so naming it on one side is enough, and
    // overwrite and skip_existing cannot both be true after the parse.
    extract->add_flag("--skip-existing", skip_existing, "keep files that already exist and go on")
        ->excludes(overwrite_option);
    extract->add_flag("--keep-damaged", reading.keep_damaged,
                      "keep the bytes that a damaged file decodes to (never more than its size), and say so");
    extract
        ->add_flag("-p,--stdout", reading.to_stdout,
                   "write the files' bytes to standard output, one after another, and nothing else there")
        ->excludes(directory_option)
        ->excludes(overwrite_option);

    std::vector<std::string> drives;
    CLI::App* run = app.add_subcommand("run", "Run the installer in this terminal, as DOS would run it");
    run->add_option("FILE", file, "installer file")->required();
    // Each --drive takes one word and take_all keeps every one, so '--drive C=. --drive D=games
    // A.EXE' leaves two entries in drives and A.EXE in file. The X=DIR form is not checked during
    // the parse; run_command gets the words as typed.
    run->add_option("--drive", drives,
                    "map DOS drive X: onto directory DIR; repeatable (default: C: is the current directory)")
        ->type_name("X=DIR")
        ->expected(1)
        ->take_all();
    run->footer(
        "The installer reads its configuration from the record in FILE and sees its own file on the last "
        "drive letter that no --drive takes (Z:). It starts on C:, or on the first mapped drive without C:.\n"
        "Exit status: 0 installed, every file intact; 1 files damaged or not written; 2 FILE cannot be read "
        "or holds no configuration record; 3 FILE holds no archive (the installer says \"Error: SFX has no "
        "data!\"); 4 cancelled (Esc at the introduction, the destination prompt or the terminal-too-small "
        "message); 5 a file could not be written; 6 out of memory; 7 a bad --drive, or no terminal to run in; "
        "128 + N killed by signal N (130 Ctrl-C); 64 a usage error.");

    dosfx::PreviewOptions preview_options;
    CLI::App* preview = dosfx::add_preview_subcommand(app, preview_options);

    dosfx::BuildRequest build_request;
    CLI::App* build = dosfx::add_build_subcommand(app, build_request);

    dosfx::InfoRequest info_request;
    CLI::App* info = dosfx::add_info_subcommand(app, info_request);

    dosfx::ExportRequest export_request;
    CLI::App* export_ = dosfx::add_export_subcommand(app, export_request);

    // A value ends the program with that status before any command runs; an empty optional means
    // the variables are filled and the dispatch may go on.
    if (const std::optional<int> status =
            dosfx::parse_command_line(app, static_cast<int>(arguments.size()), words.data()))
        return *status;

    if (list->parsed()) return dosfx::list_installer(file, reading);
    if (test->parsed()) return dosfx::test_installer(file, reading);
    if (run->parsed()) return dosfx::run_command(file, drives);
    if (build->parsed()) {
        // Without this catch a std::bad_alloc from the build would leave main and end the process
        // through std::terminate, with neither the message nor exit_no_memory.
        try {
            return dosfx::build_installer(build_request);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "dosfx: out of memory\n");
            return dosfx::exit_no_memory;
        }
    }
    if (preview->parsed()) return dosfx::preview_installer(preview_options);
    if (export_->parsed()) return dosfx::export_installer(export_request);
    if (info->parsed()) return dosfx::info_command(info_request);
    // Only extract is left here, since one command was parsed and the others have returned. A new
    // command needs its test above this point, or it would run as an extraction. With neither flag
    // given the policy is refuse.
    const dosfx::ExistingFiles policy = overwrite       ? dosfx::ExistingFiles::overwrite
                                        : skip_existing ? dosfx::ExistingFiles::skip
                                                        : dosfx::ExistingFiles::refuse;
    return dosfx::extract_installer(file, directory, policy, reading);
}
