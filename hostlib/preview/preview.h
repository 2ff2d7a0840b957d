// The screens of an installer as a PNG picture (dosfx preview).
#pragma once

#include <string>
#include <vector>

#include "hostlib/exit_status.h"

namespace dosfx {

// Exit status of preview:
//   0  the picture is written
//   1  it is not: the output exists (without force), or a font cannot be
//      used
//   2  FILE cannot be read, holds no configuration record, or is an INI
//      file that dosfx build refuses
//   5  the picture cannot be written
inline constexpr int preview_exit_written = exit_ok;
inline constexpr int preview_exit_not_written = exit_entry_failed;
inline constexpr int preview_exit_bad_file = exit_bad_file;
inline constexpr int preview_exit_write_failed = exit_write_failed;

inline constexpr const char* default_font_directory = "/usr/share/consolefonts";
// The VGA font of the Linux console in the form that covers the most of
// code page 437 (all but four letters), then one that has those four.
inline const std::vector<std::string> default_fonts = {"FullGreek-VGA16.psf.gz", "Lat15-VGA16.psf.gz"};

struct PreviewOptions {
    std::string file;  // an installer, or an INI file of dosfx build (*.ini)
    std::string output;
    // Left to right: "intro", "progress", "prompt"; "all" stands for the
    // three.  Empty: all.
    std::vector<std::string> screens;
    // PSF fonts to take glyphs from, the first that has one winning; empty:
    // default_fonts from default_font_directory.
    std::vector<std::string> fonts;
    bool force = false;
};

// Writes the picture that options ask for; returns one of the statuses above.
int preview_installer(const PreviewOptions& options);

}  // namespace dosfx
