/*
 * Turns a palette picture into a PNG that appears at its path only once complete. write_png checks
 * the picture, converts its palette and opens a TemporaryOutput; encode then drives libpng over a
 * stdio stream on that descriptor. A libpng error jumps back into encode, and its message reaches
 * write_png through the shared png_message.
 */
#include "hostlib/preview/png_writer.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "hostlib/output/output_file.h"

namespace dosfx {

namespace {

// libpng reports its errors by longjmp; the message is kept here for the
// caller, since nothing with a destructor may live across the jump.
char png_message[256];

// libpng requires that this handler not return; the jump lands at the setjmp in encode. Longer
// messages are cut to 255 characters.
void on_png_error(png_structp png, png_const_charp message) {
    std::snprintf(png_message, sizeof png_message, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// The encoding itself, kept free of C++ objects for the sake of the jump.
bool encode(std::FILE* out, const IndexedImage& image, const png_color* colours, int colour_count) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr) {
        std::snprintf(png_message, sizeof png_message, "%s", "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 at first and nonzero after an error in the calls below. Both pointers keep
    // their values from here until the cleanup, so they are still valid after a jump.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    // Sixteen colours have indexes 0 to 15, which fit 4 bits; a seventeenth needs 8.
    const int depth = colour_count <= 16 ? 4 : 8;
    png_set_IHDR(png, info, image.width, image.height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, colour_count);
    png_write_info(png, info);
    // Rows are handed over one index a byte; libpng packs them to 4 bits.
    png_set_packing(png);
    for (unsigned y = 0; y < image.height; ++y) png_write_row(png, image.pixels.data() + std::size_t{y} * image.width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png(const std::string& path, const IndexedImage& image, bool replace, std::string& error) {
    // These checks keep the palette copy within its 256 slots and each row pointer within pixels.
    if (image.palette.empty() || image.palette.size() > 256 || image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::size_t{image.width} * image.height) {
        error = "the picture is malformed";
        return false;
    }
    png_color colours[256];
    for (std::size_t i = 0; i < image.palette.size(); ++i)
        colours[i] = png_color{image.palette[i][0], image.palette[i][1], image.palette[i][2]};

    TemporaryOutput temporary(path);
    if (temporary.fd() < 0) {
        error = temporary.error();
        return false;
    }
    std::FILE* out = fdopen(temporary.fd(), "wb");
    if (out == nullptr) {
        error = std::string("cannot be written (") + std::strerror(errno) + ")";
        return false;
    }
    // The stream owns the descriptor from here. Without this it would be closed twice, the second
    // time perhaps as another file's.
    temporary.take_fd();
    png_message[0] = 0;
    const bool encoded = encode(out, image, colours, static_cast<int>(image.palette.size()));
    const bool flushed = std::fflush(out) == 0;
    // Saved before fclose, which may change errno.
    const int write_errno = errno;
    const bool closed = std::fclose(out) == 0;
    if (!encoded || !flushed || !closed) {
        error = std::string("cannot be written (") + (encoded ? std::strerror(write_errno) : png_message) + ")";
        return false;
    }
    // Reached only after the stream has closed without error, so no buffered bytes are missing
    // when the file takes its name.
    return temporary.place(replace, error);
}

}  // namespace dosfx
