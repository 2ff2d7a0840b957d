#include "tools/dosfx/usage.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <string>

#include "hostlib/exit_status.h"

namespace dosfx {

namespace {

// CLI11's messages may run over several lines; ours are one.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

int usage_error(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "dosfx: %s%s\n", command.empty() ? "" : (command + ": ").c_str(), one_line(message).c_str());
    std::fprintf(stderr, "Try 'dosfx %s--help' for more information.\n",
                 command.empty() ? "" : (command + " ").c_str());
    return exit_usage;
}

std::string command_names(const CLI::App& app) {
    std::string names;
    for (const CLI::App* sub : app.get_subcommands({})) names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

}  // namespace

std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv) {
    // The first word that is not an option names the command.  CLI11 would
    // take an unknown one for a stray argument and ask for a command.
    std::string command;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (argv[i][0] == '-' && argv[i][1] != 0) continue;
        command = argv[i];
        break;
    }
    if (!command.empty()) {
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->check_name(command);
        if (!known)
            return usage_error("", "unknown command '" + command + "' (the commands are " + command_names(app) + ")");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (command.empty()) {
            // Only options, and none that dosfx itself takes.
            for (int i = 1; i < argc; ++i)
                if (argv[i][0] == '-' && std::strcmp(argv[i], "--") != 0)
                    return usage_error("", "unknown option '" + std::string(argv[i]) + "'");
            return usage_error("", "no command given (the commands are " + command_names(app) + ")");
        }
        return usage_error(command, e.what());
    }
    return std::nullopt;
}

}  // namespace dosfx
