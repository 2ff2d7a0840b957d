// The command line of dosfx: each command's options, registered with
// CLI11, fill a request of the host library (hostlib/), and each command
// is a call into it.  Every function returns the process exit status,
// one of those in hostlib/exit_status.h.
#pragma once

#include <string>
#include <vector>

#include "hostlib/building/build_settings.h"
#include "hostlib/interchange/lzh_archive.h"
#include "hostlib/preview/preview.h"
#include "hostlib/reading/info.h"

namespace CLI {
class App;
}

namespace dosfx {

// Each registers its command with app; parsing fills the request.
CLI::App* add_build_subcommand(CLI::App& app, BuildRequest& request);
CLI::App* add_preview_subcommand(CLI::App& app, PreviewOptions& options);
CLI::App* add_export_subcommand(CLI::App& app, ExportRequest& request);
CLI::App* add_info_subcommand(CLI::App& app, InfoRequest& request);

// dosfx run FILE [--drive X=DIR]...: drives "X=DIR" each (also "X:=DIR").
int run_command(const std::string& file, const std::vector<std::string>& drives);

}  // namespace dosfx
