#include "tools/dosfx/png_writer.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace dosfx {

namespace {

// libpng reports its errors by longjmp; the message is kept here for the
// caller, since nothing with a destructor may live across the jump.
char png_message[256];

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
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    const int depth = colour_count <= 16 ? 4 : 8;
    png_set_IHDR(png, info, image.width, image.height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, colour_count);
    png_write_info(png, info);
    // Rows are handed over one index a byte; libpng packs them to 4 bits.
    png_set_packing(png);
    for (unsigned y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels.data() + std::size_t{y} * image.width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png(const std::string& path, const IndexedImage& image, bool replace, std::string& error) {
    if (image.palette.empty() || image.palette.size() > 256 || image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::size_t{image.width} * image.height) {
        error = "the picture is malformed";
        return false;
    }
    png_color colours[256];
    for (std::size_t i = 0; i < image.palette.size(); ++i)
        colours[i] = png_color{image.palette[i][0], image.palette[i][1], image.palette[i][2]};

    const std::filesystem::path target(path);
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    std::string temporary = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        error = std::string("cannot be written (") + std::strerror(errno) + ")";
        return false;
    }
    std::FILE* out = fdopen(descriptor, "wb");
    if (out == nullptr) {
        error = std::string("cannot be written (") + std::strerror(errno) + ")";
        close(descriptor);
        unlink(temporary.c_str());
        return false;
    }
    png_message[0] = 0;
    const bool encoded = encode(out, image, colours, static_cast<int>(image.palette.size()));
    const bool flushed = std::fflush(out) == 0;
    const int write_errno = errno;
    const bool closed = std::fclose(out) == 0;
    if (!encoded || !flushed || !closed) {
        error = std::string("cannot be written (") + (encoded ? std::strerror(write_errno) : png_message) + ")";
        unlink(temporary.c_str());
        return false;
    }
    // mkstemp makes the file private; a picture is as readable as any new file.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temporary.c_str(), 0666 & ~mask);
    // Without replace, link() puts the picture in place only where nothing
    // is, even a file that appeared since the caller looked.
    // A file system without hard links gets the plain test and rename.
    bool placed = false;
    bool renamed = replace;
    if (!replace) {
        placed = link(temporary.c_str(), path.c_str()) == 0;
        if (!placed && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)) {
            struct stat existing;
            if (lstat(path.c_str(), &existing) == 0)
                errno = EEXIST;
            else
                renamed = true;
        }
    }
    if (renamed) placed = std::rename(temporary.c_str(), path.c_str()) == 0;
    const int place_errno = errno;
    if (!placed || !renamed) unlink(temporary.c_str());
    if (!placed) {
        error = place_errno == EEXIST ? "already exists"
                                      : std::string("cannot be written (") + std::strerror(place_errno) + ")";
        return false;
    }
    return true;
}

}  // namespace dosfx
