// dosfx preview: the installer's screens as the VGA shows them, 80 x 25
// cells of 8 x 16 pixels, 640 x 400 a screen, side by side in the order
// asked for.
//
// FILE is an installer, or an INI file of dosfx build (by its extension,
// .ini), which is built into a temporary installer first.
//
// The screens are the installer's own: the introduction is the record's
// 4,000 cells as they stand; the progress screen and the destination
// prompt are drawn by the core itself into the host backend's cell buffer
// (draw_progress_screen with the title as the run draws them, then the prompt of
// choose_destination, which without a terminal reads Esc as its first key
// and so stops with the field showing the default destination).  The
// prompt's cursor is not drawn.
//
// Colours are the VGA's sixteen.  Bit 7 of an attribute is shown as the
// BIOS's text modes show it while blinking characters are visible: the
// character in its colour on the background of bits 4-6.

#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "destination/destination_prompt.h"
#include "hostlib/building/build.h"
#include "hostlib/error_line.h"
#include "hostlib/input_file.h"
#include "hostlib/output/output_file.h"
#include "hostlib/preview/png_writer.h"
#include "hostlib/preview/preview.h"
#include "hostlib/preview/psf_font.h"
#include "hostlib/reading/config_record.h"
#include "hostlib/reading/installer_file.h"
#include "installer/installer_config.h"
#include "installer/run_installer.h"
#include "platform/host/host_io.h"
#include "platform/host/host_platform.h"
#include "screen/crunched_screen.h"
#include "screen/dialogs.h"
#include "screen/progress_panel.h"
#include "screen/text_screen.h"

namespace dosfx {

namespace fs = std::filesystem;

namespace {

constexpr unsigned screen_width = screen_columns * cell_width;  // 640
constexpr unsigned screen_height = screen_rows * cell_height;   // 400

using Cells = std::array<uint8_t, screen_bytes>;

// The VGA's sixteen text colours: the low intensity at 0xAA, the high one
// adding 0x55, and brown (6) with its green halved.
const std::vector<Rgb> vga_palette = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

bool names_ini_file(const std::string& path) {
    std::string extension = host::utf8_path(host::fs_path(path).extension());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".ini";
}

// A fresh directory for the installer that an INI file makes, removed with
// what it holds when the object goes.
class ScratchDirectory {
  public:
    ScratchDirectory() { path_ = host::make_temporary_directory("dosfx-preview-"); }
    ~ScratchDirectory() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(host::fs_path(path_), ec);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::optional<InstallerConfig> read_config(const std::string& path) {
    std::string why;
    std::optional<InstallerConfig> config = read_config_record(path, why);
    if (!config) error_line(why);
    return config;
}

Cells current_cells() {
    Cells cells;
    std::memcpy(cells.data(), host::screen_cells(), cells.size());
    return cells;
}

// The name of the installer's first entry, for the overwrite question; a
// stand-in when it has none or cannot be walked.
std::string first_entry_of(const std::string& path) {
    std::string error;
    const std::optional<InstallerFile> installer = open_installer(path, error);
    if (!installer || installer->entries.empty()) return "README.TXT";
    return installer->entries.front().name();
}

// The cells as the installer waits for a key in a dialog.
void capture_cells(void* context) { *static_cast<Cells*>(context) = current_cells(); }

// first_entry: a name for the overwrite question.
std::optional<Cells> screen_cells_of(const std::string& screen, const InstallerConfig& config,
                                     const std::string& first_entry) {
    std::memcpy(&installer_config, &config, sizeof config);
    // As the run does before it shows anything.
    end_texts_within_fields();
    if (screen == "intro") {
        Cells cells;
        std::memcpy(cells.data(), config.intro_screen, cells.size());
        return cells;
    }
    // The title ends within its field: end_texts_within_fields saw to it.
    draw_progress_screen(progress_screen, installer_config.title.text);
    if (screen == "progress") return current_cells();
    if (screen == "prompt") {
        choose_destination(installer_config.destination.text, installer_config.required_bytes);
        return current_cells();
    }
    // The dialogs over the progress screen, as they wait for their key
    // (without a terminal the key is Esc, which closes them at once).
    Cells waiting = current_cells();
    host::set_key_wait_hook(capture_cells, &waiting);
    if (screen == "done") {
        show_completion(installer_config.done_message.text);
    } else if (screen == "damage") {
        const char* const lines[] = {damage_warning, installer_config.contact_text.text};
        show_lines(lines, 2);
    } else if (screen == "overwrite") {
        std::string target = installer_config.destination.text;
        if (target.empty() || target.back() != '\\') target += '\\';
        target += first_entry;
        ask_overwrite(target.c_str());
    } else {
        host::set_key_wait_hook(nullptr, nullptr);
        return std::nullopt;
    }
    host::set_key_wait_hook(nullptr, nullptr);
    return waiting;
}

// Draws the cells into image from column x0 of its pixels.
void draw_cells(const Cells& cells, const Cp437Glyphs& glyphs, IndexedImage& image, unsigned x0) {
    for (unsigned row = 0; row < screen_rows; ++row) {
        for (unsigned column = 0; column < screen_columns; ++column) {
            const std::size_t at = (row * screen_columns + column) * 2;
            const auto& bitmap = glyphs.bitmaps[cells[at]];
            const uint8_t attribute = cells[at + 1];
            const uint8_t foreground = attribute & 0x0F;
            const uint8_t background = (attribute >> 4) & 0x07;
            for (unsigned y = 0; y < cell_height; ++y) {
                uint8_t* line =
                    image.pixels.data() + std::size_t{row * cell_height + y} * image.width + x0 + column * cell_width;
                for (unsigned x = 0; x < cell_width; ++x) line[x] = bitmap[y] & (0x80 >> x) ? foreground : background;
            }
        }
    }
}

// defaults: the paths are the default fonts, whose lack has a known cure.
std::optional<std::vector<PsfFont>> load_fonts(const std::vector<std::string>& paths, bool defaults) {
    std::vector<PsfFont> fonts;
    for (const std::string& path : paths) {
        std::string why;
        std::optional<PsfFont> font = load_psf_font(path, why);
        if (!font) {
            error_line(
                "font " + path + ": " + why +
                (defaults ? "; the Debian package console-setup-linux installs it, or name fonts with --font" : ""));
            return std::nullopt;
        }
        if (font->width != cell_width || font->height != cell_height) {
            error_line("font " + path + ": its glyphs are " + std::to_string(font->width) + " x " +
                       std::to_string(font->height) + " pixels; the VGA's text cells need 8 x 16");
            return std::nullopt;
        }
        if (font->unicode.empty()) {
            error_line("font " + path + ": it has no Unicode table, so its glyphs cannot be matched to code page 437");
            return std::nullopt;
        }
        fonts.push_back(std::move(*font));
    }
    return fonts;
}

std::vector<std::string> expand_screens(const std::vector<std::string>& asked) {
    // The screens of every run; the dialogs are drawn when asked for.
    static const std::vector<std::string> all = {"intro", "progress", "prompt"};
    if (asked.empty()) return all;
    std::vector<std::string> screens;
    for (const std::string& s : asked) {
        if (s == "all")
            screens.insert(screens.end(), all.begin(), all.end());
        else
            screens.push_back(s);
    }
    return screens;
}

}  // namespace

int preview_installer(const PreviewOptions& options) {
    std::error_code ec;
    const fs::file_status out_status = fs::symlink_status(host::fs_path(options.output), ec);
    if (const std::string refusal = output_refusal(options.output); !refusal.empty()) {
        error_line(options.output + ": " + refusal);
        return preview_exit_not_written;
    }
    if (fs::exists(out_status) && !options.force) {
        error_line(options.output + ": already exists; --force replaces it");
        return preview_exit_not_written;
    }

    std::optional<InstallerConfig> config;
    std::string first_entry;
    if (names_ini_file(options.file)) {
        // The installer that dosfx build makes of the INI file, so that the
        // screens are exactly the ones it would carry, the default
        // introduction made of its texts and files included.  Names that
        // are no DOS names are made up as by build --rename: no screen
        // shows them.
        if (const OpenInput ini(options.file); ini.fd() < 0) {
            error_line(options.file + ": " + ini.error());
            return preview_exit_bad_file;
        }
        ScratchDirectory scratch;
        if (scratch.path().empty()) {
            error_line("no temporary directory for the installer of " + options.file);
            return preview_exit_not_written;
        }
        BuildRequest request;
        request.output = scratch.path() + "/PREVIEW.EXE";
        request.config = options.file;
        request.rename = true;
        request.quiet = true;
        request.level = lh5::Level::fast;
        if (build_installer(request) != build_exit_ok) return preview_exit_bad_file;
        config = read_config(request.output);
        first_entry = first_entry_of(request.output);
    } else {
        config = read_config(options.file);
        first_entry = first_entry_of(options.file);
    }
    if (!config) return preview_exit_bad_file;

    std::vector<std::string> font_paths = options.fonts;
    if (font_paths.empty())
        for (const std::string& name : default_fonts)
            font_paths.push_back(std::string(default_font_directory) + "/" + name);
    const std::optional<std::vector<PsfFont>> fonts = load_fonts(font_paths, options.fonts.empty());
    if (!fonts) return preview_exit_not_written;
    const Cp437Glyphs glyphs = cp437_glyphs(*fonts);

    const std::vector<std::string> screens = expand_screens(options.screens);
    IndexedImage image;
    image.width = screen_width * static_cast<unsigned>(screens.size());
    image.height = screen_height;
    image.pixels.assign(std::size_t{image.width} * image.height, 0);
    image.palette = vga_palette;
    std::set<unsigned> stand_ins;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const std::optional<Cells> cells = screen_cells_of(screens[i], *config, first_entry);
        if (!cells) {
            error_line("--screen " + screens[i] + ": expected intro, progress, prompt, done, damage, overwrite or all");
            return preview_exit_not_written;
        }
        draw_cells(*cells, glyphs, image, static_cast<unsigned>(i) * screen_width);
        for (std::size_t at = 0; at < cells->size(); at += 2)
            if (glyphs.stand_in[(*cells)[at]]) stand_ins.insert((*cells)[at]);
    }
    if (!stand_ins.empty()) {
        std::string codes;
        for (unsigned code : stand_ins) codes += (codes.empty() ? "" : ", ") + std::to_string(code);
        error_line("warning: no font has a glyph for code page 437 character " + codes +
                   "; drawn as the first font's U+FFFD (or '?')");
    }

    std::string why;
    if (!write_png(options.output, image, options.force, why)) {
        error_line(options.output + ": " + why + (why == "already exists" ? "; --force replaces it" : ""));
        return why == "already exists" ? preview_exit_not_written : preview_exit_write_failed;
    }
    return preview_exit_written;
}

}  // namespace dosfx
