// The options of dosfx preview, for the tool's command line.

#include <CLI/CLI.hpp>

#include <string>

#include "hostlib/preview/preview.h"
#include "tools/dosfx/commands.h"

namespace dosfx {

// Registers the preview subcommand and binds its options to the caller's PreviewOptions. Nothing
// is read or drawn here: the fields are filled when the caller parses the command line, so options
// has to outlive that parse. The returned pointer belongs to app and lets the caller ask whether
// preview was chosen.
CLI::App* add_preview_subcommand(CLI::App& app, PreviewOptions& options) {
    CLI::App* preview = app.add_subcommand("preview", "Draw an installer's screens into a PNG picture");
    preview->add_option("FILE", options.file, "installer file, or an INI file of dosfx build (FILE.ini)")->required();
    preview->add_option("-o,--output", options.output, "the PNG file to write")->required();
    // The delimiter splits a value before the check sees it, so '--screen intro,done' is tested as
    // two names and adds two elements to options.screens in that order. The names match in lower
    // case only, and 'all' is stored as typed, not expanded here.
    preview
        ->add_option("--screen", options.screens,
                     "screens to draw, left to right: intro, progress, prompt, all (these three, the default), "
                     "done (the completion box), damage (the damage warning) or overwrite (the question "
                     "before replacing a file); repeatable or comma-separated")
        ->delimiter(',')
        ->check(CLI::IsMember({"intro", "progress", "prompt", "done", "damage", "overwrite", "all"}));
    preview->add_option("--font", options.fonts,
                        "8x16 PSF console font with a Unicode table to take glyphs from; repeatable, the first "
                        "that has a glyph wins (default: FullGreek-VGA16 then Lat15-VGA16 from " +
                            std::string(default_font_directory) + ")");
    preview->add_flag("--force", options.force, "replace the PNG file if it exists");
    preview->footer(
        "Each screen is 640 x 400 pixels, 80 x 25 cells of 8 x 16 in the VGA's 16 colours, with blinking "
        "characters shown steady; the screens lie side by side.\n"
        "Exit status: 0 written; 1 not written (the PNG exists without --force, or a font cannot be used); "
        "2 FILE cannot be read, holds no configuration record, or is an INI file that dosfx build refuses; "
        "5 the PNG cannot be written; 64 a usage error.");
    return preview;
}

}  // namespace dosfx
