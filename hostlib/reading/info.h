// dosfx info: an installer's configuration record and the builder that
// made it, and the INI file (with the introduction screen) from which
// dosfx build makes the same installer again.
#pragma once

#include <optional>
#include <string>

namespace dosfx {

struct InfoRequest {
    std::string file;
    std::optional<std::string> ini;    // write the settings here
    std::optional<std::string> intro;  // and the introduction screen here (.BIN)
    bool force = false;                // replace what is at those names
};

// Exit status: 0 shown (and written); 1 written, but the INI cannot give
// the same installer (each reason named), or an output exists without
// --force; 2 FILE cannot be read, is no installer or holds no record;
// 5 an output cannot be written.
int info_command(const InfoRequest& request);

}  // namespace dosfx
