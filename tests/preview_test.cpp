// `dosfx preview`, run as a separate process: the PNG it writes is read
// back with libpng and checked pixel by pixel against the cells that the
// installer shows, the VGA palette and the glyphs of the fonts.  The
// default fonts are the Linux console's VGA fonts (console-setup-linux);
// the glyph mapping itself is checked with small fonts that the tests
// write, whose bitmaps are known exactly.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "installer/installer_config.h"
#include "support/shell.h"
#include "testkit/installer_image.h"

using namespace support;
using namespace testkit;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;
using Glyph = std::array<uint8_t, 16>;

const std::string tool = DOSFX_TOOL;

constexpr Rgb black{0x00, 0x00, 0x00};
constexpr Rgb blue{0x00, 0x00, 0xAA};
constexpr Rgb cyan{0x00, 0xAA, 0xAA};
constexpr Rgb light_grey{0xAA, 0xAA, 0xAA};
constexpr Rgb dark_grey{0x55, 0x55, 0x55};
constexpr Rgb yellow{0xFF, 0xFF, 0x55};
constexpr std::array<Rgb, 16> vga = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// Glyphs of the IBM VGA's 8 x 16 font, as the console font has them.
constexpr Glyph vga_letter_a = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                                0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
constexpr Glyph vga_medium_shade = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA,
                                    0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};

struct Outcome {
    int status = -1;
    std::string errors;  // standard error
};

Outcome preview(const TempDir& dir, const std::string& arguments) {
    const std::string log = dir.file("stderr.txt");
    const int status = shell(quoted(tool) + " preview " + arguments + " </dev/null >/dev/null 2>" + quoted(log));
    return {status, text_of(log)};
}

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> rgb;

    Rgb at(unsigned x, unsigned y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

std::optional<Picture> read_png(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

// The pixels of one cell of one screen (0 = leftmost): the rows as bit
// masks of the pixels in colour ink, and whether every other pixel is in
// colour paper.
struct CellLook {
    Glyph ink{};
    bool rest_is_paper = true;
};

CellLook look(const Picture& p, unsigned screen, unsigned column, unsigned row, Rgb ink, Rgb paper) {
    CellLook cell;
    for (unsigned y = 0; y < 16; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            const Rgb pixel = p.at(screen * 640 + (column - 1) * 8 + x, (row - 1) * 16 + y);
            if (pixel == ink)
                cell.ink[y] |= static_cast<uint8_t>(0x80 >> x);
            else if (pixel != paper)
                cell.rest_is_paper = false;
        }
    }
    return cell;
}

constexpr Glyph full{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr Glyph empty{};

void set_cell(InstallerConfig& config, unsigned column, unsigned row, uint8_t character, uint8_t attribute) {
    const std::size_t at = ((row - 1) * 80 + (column - 1)) * 2;
    config.intro_screen[at] = character;
    config.intro_screen[at + 1] = attribute;
}

void set_text(ConfigText& field, const std::string& text) {
    std::memset(field.text, 0, sizeof field.text);
    std::memcpy(field.text, text.data(), text.size());
}

// The introduction of the tests: light grey blanks, and
//   row 1, columns 1-16   full blocks (219) in the sixteen colours
//   row 2, columns 1-8    blanks on the eight backgrounds
//   row 3                 'A' yellow on blue; 'B' the same, blinking (9Eh)
//   rows 5-8              every code 0-255 once, light grey on black
InstallerConfig test_config() {
    InstallerConfig config = default_config();
    for (unsigned i = 0; i < 2000; ++i) {
        config.intro_screen[2 * i] = ' ';
        config.intro_screen[2 * i + 1] = 0x07;
    }
    for (unsigned k = 0; k < 16; ++k) set_cell(config, 1 + k, 1, 219, static_cast<uint8_t>(k));
    for (unsigned b = 0; b < 8; ++b) set_cell(config, 1 + b, 2, ' ', static_cast<uint8_t>(b << 4));
    set_cell(config, 1, 3, 'A', 0x1E);
    set_cell(config, 2, 3, 'B', 0x9E);
    for (unsigned code = 0; code < 256; ++code)
        set_cell(config, 1 + code % 80, 5 + code / 80, static_cast<uint8_t>(code), 0x07);
    set_text(config.title, "Odd Title");  // 9 characters: columns 35-43
    set_text(config.destination, "D:\\GAMES");
    return config;
}

std::string write_installer(const TempDir& dir, const InstallerConfig& config) {
    InstallerImage image(config);
    image.entries.push_back(entry_for("README.TXT", Bytes{'h', 'i', '\r', '\n'}));
    const std::string path = dir.file("SETUP.EXE");
    write_host_file(path, image.bytes());
    return path;
}

// --- small fonts of the tests' own -----------------------------------------

// A bitmap that differs from glyph to glyph and has no blank row.
Glyph pattern(unsigned n) {
    Glyph g{};
    for (unsigned y = 0; y < 16; ++y) g[y] = static_cast<uint8_t>(0x81 | ((n * 37 + y * 11) & 0x7E));
    return g;
}

void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_utf8(Bytes& b, char32_t c) {
    if (c < 0x80) {
        b.push_back(static_cast<uint8_t>(c));
    } else if (c < 0x800) {
        b.push_back(static_cast<uint8_t>(0xC0 | c >> 6));
        b.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    } else {
        b.push_back(static_cast<uint8_t>(0xE0 | c >> 12));
        b.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        b.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    }
}

struct TestGlyph {
    Glyph bitmap;
    std::vector<char32_t> code_points;
    std::vector<char32_t> sequence;  // one combining sequence, if any
};

// PSF2, uncompressed, with a Unicode table.
Bytes psf2(const std::vector<TestGlyph>& glyphs, unsigned width = 8, unsigned height = 16) {
    Bytes b = {0x72, 0xB5, 0x4A, 0x86};
    put32(b, 0);   // version
    put32(b, 32);  // header size
    put32(b, 1);   // flags: a Unicode table
    put32(b, static_cast<uint32_t>(glyphs.size()));
    put32(b, height * ((width + 7) / 8));
    put32(b, height);
    put32(b, width);
    for (const TestGlyph& g : glyphs)
        for (unsigned y = 0; y < height * ((width + 7) / 8); ++y) b.push_back(g.bitmap[y % 16]);
    for (const TestGlyph& g : glyphs) {
        for (char32_t c : g.code_points) put_utf8(b, c);
        if (!g.sequence.empty()) {
            b.push_back(0xFE);
            for (char32_t c : g.sequence) put_utf8(b, c);
        }
        b.push_back(0xFF);
    }
    return b;
}

// PSF1 with 256 glyphs of the given height; a Unicode table if any glyph
// names a code point.
Bytes psf1(const std::vector<TestGlyph>& glyphs, uint8_t height = 16) {
    bool table = false;
    for (const TestGlyph& g : glyphs) table = table || !g.code_points.empty();
    Bytes b = {0x36, 0x04, static_cast<uint8_t>(table ? 0x02 : 0x00), height};
    for (unsigned i = 0; i < 256; ++i)
        for (unsigned y = 0; y < height; ++y) b.push_back(i < glyphs.size() ? glyphs[i].bitmap[y % 16] : 0);
    if (table) {
        for (unsigned i = 0; i < 256; ++i) {
            auto put16 = [&b](uint32_t c) {
                b.push_back(static_cast<uint8_t>(c));
                b.push_back(static_cast<uint8_t>(c >> 8));
            };
            if (i < glyphs.size()) {
                for (char32_t c : glyphs[i].code_points) put16(c);
                if (!glyphs[i].sequence.empty()) put16(0xFFFE);
                for (char32_t c : glyphs[i].sequence) put16(c);
            }
            b.push_back(0xFF);
            b.push_back(0xFF);
        }
    }
    return b;
}

void write_gzip(const std::string& path, const Bytes& bytes) {
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    gzclose(out);
}

}  // namespace

// The default: introduction, progress screen and prompt side by side, in
// the default VGA fonts, with every code of code page 437 found in them.
TEST(Preview, DrawsTheInstallersThreeScreensInTheVgaFontAndColours) {
    TempDir dir;
    const std::string installer = write_installer(dir, test_config());
    const std::string out = dir.file("screens.png");
    const Outcome run = preview(dir, quoted(installer) + " -o " + quoted(out));
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "") << "every code of code page 437 has a glyph in the default fonts";
    const std::optional<Picture> p = read_png(out);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 1920u);
    EXPECT_EQ(p->height, 400u);

    // Introduction: the palette, the backgrounds, a letter of the VGA
    // font, and blinking shown steady on the low-intensity background.
    for (unsigned k = 0; k < 16; ++k) {
        SCOPED_TRACE("colour " + std::to_string(k));
        EXPECT_EQ(look(*p, 0, 1 + k, 1, vga[k], vga[k]).ink, full);
    }
    for (unsigned b = 0; b < 8; ++b) {
        const CellLook blank = look(*p, 0, 1 + b, 2, vga[15], vga[b]);
        EXPECT_EQ(blank.ink, empty) << "background " << b;
        EXPECT_TRUE(blank.rest_is_paper) << "background " << b;
    }
    const CellLook a = look(*p, 0, 1, 3, yellow, blue);
    EXPECT_EQ(a.ink, vga_letter_a);
    EXPECT_TRUE(a.rest_is_paper);
    const CellLook blinking = look(*p, 0, 2, 3, yellow, blue);
    EXPECT_TRUE(blinking.rest_is_paper);
    EXPECT_NE(blinking.ink, empty);

    // Progress screen: the shaded blue background, a panel blank, the
    // shadow, and the title centred on row 1 in yellow on blue.
    const CellLook shade = look(*p, 1, 1, 3, light_grey, blue);
    EXPECT_EQ(shade.ink, vga_medium_shade);
    EXPECT_TRUE(shade.rest_is_paper);
    const CellLook panel = look(*p, 1, 20, 8, light_grey, blue);
    EXPECT_EQ(panel.ink, empty);
    EXPECT_TRUE(panel.rest_is_paper);
    const CellLook shadow = look(*p, 1, 72, 8, dark_grey, black);
    EXPECT_EQ(shadow.ink, vga_medium_shade);
    EXPECT_TRUE(shadow.rest_is_paper);
    for (unsigned column : {34u, 44u}) {
        SCOPED_TRACE("beside the title, column " + std::to_string(column));
        EXPECT_EQ(look(*p, 1, column, 1, light_grey, blue).ink, vga_medium_shade);
    }
    for (unsigned column : {35u, 43u}) {  // 'O' and 'e'
        SCOPED_TRACE("title, column " + std::to_string(column));
        const CellLook title = look(*p, 1, column, 1, yellow, blue);
        EXPECT_TRUE(title.rest_is_paper);
        EXPECT_NE(title.ink, empty);
    }

    // Prompt: over the progress screen, the cyan box and the field showing
    // the default destination, light grey on blue.
    const CellLook box = look(*p, 2, 20, 12, cyan, cyan);
    EXPECT_EQ(box.ink, full);
    const CellLook field_start = look(*p, 2, 10, 13, light_grey, blue);
    EXPECT_TRUE(field_start.rest_is_paper);
    EXPECT_NE(field_start.ink, empty);  // 'D'
    const CellLook field_end = look(*p, 2, 71, 13, light_grey, blue);
    EXPECT_EQ(field_end.ink, empty);
    EXPECT_TRUE(field_end.rest_is_paper);
    EXPECT_EQ(look(*p, 2, 1, 3, light_grey, blue).ink, vga_medium_shade);
}

// The dialogs of a run, drawn by the installer's own code over the
// progress screen as they wait for their key.
TEST(Preview, DrawsTheCompletionDamageAndOverwriteDialogs) {
    TempDir dir;
    InstallerConfig config = test_config();
    set_text(config.done_message, "All done");  // 8 characters, from column 34
    set_text(config.contact_text, "ACME");
    const std::string installer = write_installer(dir, config);
    const std::string out = dir.file("dialogs.png");
    const Outcome run = preview(dir, quoted(installer) + " -o " + quoted(out) + " --screen done,damage,overwrite");
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::optional<Picture> p = read_png(out);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 1920u);
    constexpr Rgb red{0xAA, 0x00, 0x00};
    constexpr Rgb white{0xFF, 0xFF, 0xFF};
    const auto letter = [&](unsigned screen, unsigned column, unsigned row, Rgb ink, Rgb paper) {
        const CellLook cell = look(*p, screen, column, row, ink, paper);
        EXPECT_NE(cell.ink, empty) << screen << " " << column << "," << row;
        EXPECT_TRUE(cell.rest_is_paper) << screen << " " << column << "," << row;
    };
    const auto blank = [&](unsigned screen, unsigned column, unsigned row, Rgb paper) {
        const CellLook cell = look(*p, screen, column, row, white, paper);
        EXPECT_EQ(cell.ink, empty) << screen << " " << column << "," << row;
        EXPECT_TRUE(cell.rest_is_paper) << screen << " " << column << "," << row;
    };
    // The completion box: "All done" in dark grey on cyan.
    letter(0, 34, 11, dark_grey, cyan);
    letter(0, 41, 11, dark_grey, cyan);
    blank(0, 34, 10, cyan);
    // The damage warning, its second line the contact.
    letter(1, 5, 10, light_grey, red);  // W
    letter(1, 5, 11, light_grey, red);  // A
    blank(1, 10, 11, red);
    // The question names the destination and the first file.
    letter(2, 5, 10, white, red);       // D
    letter(2, 5, 11, light_grey, red);  // W of Warning
    const CellLook progress_there = look(*p, 2, 5, 10, light_grey, blue);
    EXPECT_FALSE(progress_there.rest_is_paper);
}

TEST(Preview, ScreenOptionChoosesTheScreensAndTheirOrder) {
    TempDir dir;
    const std::string installer = write_installer(dir, test_config());
    const struct {
        std::string option;
        unsigned width;
    } cases[] = {
        {"--screen progress", 640},
        {"--screen prompt,intro", 1280},
        {"--screen intro --screen all", 2560},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string out = dir.file("screens.png");
        const Outcome run = preview(dir, quoted(installer) + " -o " + quoted(out) + " --force " + c.option);
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::optional<Picture> p = read_png(out);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->width, c.width);
        EXPECT_EQ(p->height, 400u);
    }
    // The last picture: intro, then intro, progress and prompt.
    const std::optional<Picture> p = read_png(dir.file("screens.png"));
    ASSERT_TRUE(p);
    EXPECT_EQ(look(*p, 0, 1, 3, yellow, blue).ink, vga_letter_a);
    EXPECT_EQ(look(*p, 1, 1, 3, yellow, blue).ink, vga_letter_a);
    EXPECT_EQ(look(*p, 2, 1, 3, light_grey, blue).ink, vga_medium_shade);
    EXPECT_EQ(look(*p, 3, 20, 12, cyan, cyan).ink, full);

    const Outcome prompt_first =
        preview(dir, quoted(installer) + " -o " + quoted(dir.file("two.png")) + " --screen prompt,intro");
    ASSERT_EQ(prompt_first.status, 0) << prompt_first.errors;
    const std::optional<Picture> two = read_png(dir.file("two.png"));
    ASSERT_TRUE(two);
    EXPECT_EQ(look(*two, 0, 20, 12, cyan, cyan).ink, full);
    EXPECT_EQ(look(*two, 1, 1, 3, yellow, blue).ink, vga_letter_a);
}

// Glyphs are found by each character's Unicode form in the fonts' tables,
// in the order the fonts are given, then by an equivalent code point; a
// code point named twice in a font is its first glyph's, a combining
// sequence names no character; what no font has gets the first
// font's U+FFFD, and a warning names the codes shown that way.
TEST(Preview, TakesGlyphsThroughTheFontsUnicodeTables) {
    TempDir dir;
    InstallerConfig config = test_config();
    for (unsigned i = 0; i < 2000; ++i) {
        config.intro_screen[2 * i] = ' ';
        config.intro_screen[2 * i + 1] = 0x07;
    }
    const uint8_t shown[] = {'A', 'b', 'B', 177, 16, 'Q', 'X', 'Z', 0, 255};
    for (unsigned i = 0; i < sizeof shown; ++i) set_cell(config, 1 + i, 1, shown[i], 0x1E);
    const std::string installer = write_installer(dir, config);

    const std::vector<TestGlyph> first = {
        {pattern(0), {0xFFFD}, {}},       {empty, {U' '}, {}},        {pattern(2), {U'A'}, {}},
        {pattern(3), {U'B', U'b'}, {}},   {pattern(4), {0x2592}, {}},  // medium shade, code 177
        {pattern(5), {}, {U'X', 0x0301}},                              // X with acute: a sequence only
        {pattern(6), {0x25B6, U'A'}, {}},  // black right-pointing triangle, for code 16's U+25BA
    };
    const std::vector<TestGlyph> second = {
        {pattern(10), {U'A'}, {}},
        {pattern(11), {U'Q'}, {}},
        {pattern(12), {U'Q'}, {U'Z', 0x0301}},
    };
    const std::string first_path = dir.file("first.psf");
    const std::string second_path = dir.file("second.psf.gz");
    write_host_file(first_path, psf2(first));
    write_gzip(second_path, psf1(second));

    const std::string out = dir.file("glyphs.png");
    const Outcome run = preview(dir, quoted(installer) + " -o " + quoted(out) + " --screen intro --font " +
                                         quoted(first_path) + " --font " + quoted(second_path));
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors,
              "dosfx: warning: no font has a glyph for code page 437 character 88, 90; drawn as the first font's "
              "U+FFFD (or '?')\n");
    const std::optional<Picture> p = read_png(out);
    ASSERT_TRUE(p);
    const Glyph expected[] = {pattern(2),  pattern(3), pattern(3), pattern(4), pattern(6),
                              pattern(11), pattern(0), pattern(0), empty,      empty};
    for (unsigned i = 0; i < sizeof shown; ++i) {
        SCOPED_TRACE("code " + std::to_string(shown[i]));
        const CellLook cell = look(*p, 0, 1 + i, 1, yellow, blue);
        EXPECT_EQ(cell.ink, expected[i]);
        EXPECT_TRUE(cell.rest_is_paper);
    }
}

// An INI file of dosfx build is built into an installer first: the
// screens show its settings, and what build refuses is not drawn.
TEST(Preview, DrawsTheScreensOfABuildIniFile) {
    TempDir dir;
    Bytes intro(4000);
    for (std::size_t i = 0; i < intro.size(); i += 2) {
        intro[i] = ' ';
        intro[i + 1] = 0x07;
    }
    intro[0] = 219;
    intro[1] = 0x04;  // red
    write_host_file(dir.file("intro.bin"), intro);
    write_host_file(dir.file("readme.txt"), Bytes{'h', 'i', '\r', '\n'});
    const std::string ini = dir.file("setup.ini");
    const std::string settings =
        "title = \" My Game 1.0 \"\n"  // 13 characters: columns 33-45
        "destination = E:\\MYGAME\n"
        "intro = intro.bin\n"
        "[files]\n"
        "file = readme.txt\n";
    write_host_file(ini, Bytes(settings.begin(), settings.end()));

    const std::string out = dir.file("ini.png");
    const Outcome run = preview(dir, quoted(ini) + " -o " + quoted(out));
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const std::optional<Picture> p = read_png(out);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 1920u);
    EXPECT_EQ(look(*p, 0, 1, 1, vga[4], vga[4]).ink, full);
    EXPECT_EQ(look(*p, 1, 32, 1, light_grey, blue).ink, vga_medium_shade);
    const CellLook blank = look(*p, 1, 33, 1, yellow, blue);
    EXPECT_EQ(blank.ink, empty);
    EXPECT_TRUE(blank.rest_is_paper);
    EXPECT_NE(look(*p, 1, 34, 1, yellow, blue).ink, empty);  // 'M'
    EXPECT_EQ(look(*p, 1, 46, 1, light_grey, blue).ink, vga_medium_shade);
    EXPECT_NE(look(*p, 2, 10, 13, light_grey, blue).ink, empty);  // 'E'

    write_host_file(ini, Bytes{'c', 'o', 'l', 'o', 'u', 'r', ' ', '=', ' ', 'r', 'e', 'd', '\n'});
    const std::string refused_out = dir.file("refused.png");
    const Outcome refused = preview(dir, quoted(ini) + " -o " + quoted(refused_out));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.errors.rfind("dosfx: ", 0), 0u) << refused.errors;
    EXPECT_NE(refused.errors.find("colour"), std::string::npos) << refused.errors;
    EXPECT_FALSE(fs::exists(refused_out));
}

TEST(Preview, ProblemsAreOneLineAndWriteNoPicture) {
    TempDir dir;
    const std::string installer = write_installer(dir, test_config());
    const std::string not_installer = dir.file("RANDOM.BIN");
    write_host_file(not_installer, random_bytes(20000, 7));
    const std::string no_record = dir.file("NOREC.EXE");
    {
        InstallerImage image;
        image.program = fake_program_image(400);  // too small to hold the record
        write_host_file(no_record, image.bytes());
    }
    Bytes cut = psf2({{pattern(1), {U'A'}, {}}, {pattern(2), {U'B'}, {}}});
    cut.resize(cut.size() - 20);
    write_host_file(dir.file("cut.psf"), cut);
    write_host_file(dir.file("small.psf"), psf1({{pattern(1), {U'A'}, {}}}, 8));
    write_host_file(dir.file("plain.psf"), psf1({{pattern(1), {}, {}}}));
    write_host_file(dir.file("text.psf"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
    Bytes bad_utf8 = psf2({{pattern(1), {U'A'}, {}}});
    bad_utf8[bad_utf8.size() - 2] = 0xC3;  // a lead byte where 'A' was, then FF
    write_host_file(dir.file("utf8.psf"), bad_utf8);

    const struct {
        std::string what;
        std::string arguments;
        int status;
        std::string says;
    } cases[] = {
        {"missing file", quoted(dir.file("NONE.EXE")), 2, "no such file"},
        {"a directory", quoted(dir.path()), 2, "not a regular file"},
        {"not an installer", quoted(not_installer), 2, "no configuration record"},
        {"no record in the program image", quoted(no_record), 2, "no configuration record"},
        {"missing font", quoted(installer) + " --font " + quoted(dir.file("none.psf")), 1, "no such file"},
        {"not a font", quoted(installer) + " --font " + quoted(dir.file("text.psf")), 1, "not a PSF console font"},
        {"glyphs cut short", quoted(installer) + " --font " + quoted(dir.file("cut.psf")), 1, "cut short"},
        {"8 x 8 font", quoted(installer) + " --font " + quoted(dir.file("small.psf")), 1, "8 x 8 pixels"},
        {"no Unicode table", quoted(installer) + " --font " + quoted(dir.file("plain.psf")), 1, "no Unicode table"},
        {"table not UTF-8", quoted(installer) + " --font " + quoted(dir.file("utf8.psf")), 1, "no UTF-8"},
        {"output in a missing directory", quoted(installer), 5, "cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out =
            c.what == "output in a missing directory" ? dir.file("nowhere/out.png") : dir.file("out.png");
        const Outcome run = preview(dir, c.arguments + " -o " + quoted(out));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.errors.rfind("dosfx: ", 0), 0u) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(out));
    }
    // Nothing of the pictures' temporary files is left behind.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".out.png", 0), 0u) << entry.path();

    const Outcome bad_screen =
        preview(dir, quoted(installer) + " -o " + quoted(dir.file("out.png")) + " --screen panel");
    EXPECT_NE(bad_screen.status, 0);
    EXPECT_FALSE(fs::exists(dir.file("out.png")));
}

TEST(Preview, KeepsAnExistingPictureUnlessForced) {
    TempDir dir;
    const std::string installer = write_installer(dir, test_config());
    const std::string out = dir.file("out.png");
    write_host_file(out, Bytes{'o', 'l', 'd'});

    const Outcome refused = preview(dir, quoted(installer) + " -o " + quoted(out));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errors, "dosfx: " + out + ": already exists; --force replaces it\n");
    EXPECT_EQ(read_host_file(out), (Bytes{'o', 'l', 'd'}));

    const Outcome forced = preview(dir, quoted(installer) + " -o " + quoted(out) + " --force --screen intro");
    ASSERT_EQ(forced.status, 0) << forced.errors;
    const std::optional<Picture> p = read_png(out);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 640u);
    EXPECT_EQ(look(*p, 0, 1, 3, yellow, blue).ink, vga_letter_a);
}
