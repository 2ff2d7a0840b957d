// The command line's own errors: an unknown command, an unknown option, a
// missing or extra argument.  Each comes out as one line "dosfx: ...",
// then a hint to the --help of the command, and exit_usage.
#pragma once

#include <optional>

namespace CLI {
class App;
}

namespace dosfx {

// Parses argv into app.  Returns nothing when the command is to run, or the
// status to exit with: 0 after --help or --version, exit_usage after a
// usage error (reported on standard error).
std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv);

}  // namespace dosfx
