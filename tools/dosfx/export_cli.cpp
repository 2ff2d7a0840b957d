// The options of dosfx export, for the tool's command line.

#include <CLI/CLI.hpp>

#include "hostlib/interchange/lzh_archive.h"
#include "tools/dosfx/commands.h"

namespace dosfx {

// CLI11 keeps references to the request's fields and fills them when app parses, so request must
// outlive the parsing.
CLI::App* add_export_subcommand(CLI::App& app, ExportRequest& request) {
    CLI::App* command = app.add_subcommand("export", "Write the files of an installer as an LHA archive (.lzh)");
    command->add_option("INSTALLER", request.installer, "installer file")->required();
    // The type name is only the label in the help text; the output's extension is not checked.
    command->add_option("-o,--output", request.output, "the archive to write")->required()->type_name("ARCHIVE.LZH");
    // Without the flag, request.force keeps the value the caller gave it.
    command->add_flag("--force", request.force, "replace the archive if it exists (a plain file only)");
    command->footer(
        "Each file's -lh5- stream is copied as it stands, with its name, size, CRC-16 and DOS date and time, "
        "under level-1 headers. Every entry is checked first, as 'dosfx test' checks it.\n"
        "Exit status: 0 written; 1 an entry damaged or refused, or the archive exists without --force (nothing "
        "is written); 2 INSTALLER cannot be read, is not an installer or is truncated; 5 the archive cannot be "
        "written; 64 a usage error.");
    return command;
}

}  // namespace dosfx
