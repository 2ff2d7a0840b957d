// Writing pictures as PNG files with libpng.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dosfx {

using Rgb = std::array<uint8_t, 3>;

// A picture in palette colours: width x height indexes into palette, row
// by row from the top.
struct IndexedImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> pixels;
    std::vector<Rgb> palette;  // at most 256 colours
};

// Writes image to path as an indexed-colour PNG, 4 bits a pixel for up to
// 16 colours, 8 otherwise.  The file is written under a temporary name in
// path's directory and then put in place, so path never holds half a
// picture.  An existing path is replaced only with replace; without it,
// error says "already exists".  False with error set (without the path)
// when the file cannot be written.
bool write_png(const std::string& path, const IndexedImage& image, bool replace, std::string& error);

}  // namespace dosfx
