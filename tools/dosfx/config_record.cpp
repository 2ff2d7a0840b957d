/*
 * Finds an installer's settings record in a program file and copies it out. The record is located
 * by the progress screen directly in front of it, so the search is for that screen's bytes, and
 * only in the program image ahead of the appended archive. read_config_record chains the steps:
 * load the whole file, find the record's offset, copy the struct. On failure each step returns
 * nothing and sets error.
 */
#include "tools/dosfx/config_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {
// emscripten's libc++ (14) lacks std::boyer_moore_horspool_searcher (its
// experimental one never returns on these bytes); there the plain search
// serves, which is as quick on an ordinary program image.
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
template <class Iterator>
using ScreenSearcher = std::default_searcher<Iterator>;
#else
template <class Iterator>
using ScreenSearcher = std::boyer_moore_horspool_searcher<Iterator>;
#endif
}  // namespace
#include <iterator>

#include "installer/archive.h"
#include "screen/crunched_screen.h"
#include "support/archive_bytes.h"

namespace dosfx {

// The search below takes its length from the support table; this stops the build if that ever
// differs from the installer's own constant.
static_assert(support::signature_bytes.size() == archive_signature_length);

// Gives the offset of the first archive signature, or the file's size when there is none, as
// std::search then returns the end.
std::size_t program_image_size(const std::vector<uint8_t>& file) {
    const auto& signature = support::signature_bytes;
    // Keeps begin() + 1 valid for an empty file. The search starts at offset 1, so a signature at
    // offset 0 does not count.
    if (file.size() < 1 + signature.size()) return file.size();
    const auto found = std::search(file.begin() + 1, file.end(), signature.begin(), signature.end());
    return static_cast<std::size_t>(found - file.begin());
}

// Gives an offset only when the screen occurs exactly once and the whole record fits behind it.
// The messages leave out the path, which read_config_record adds.
std::optional<std::size_t> find_config_record(const std::vector<uint8_t>& file, std::string& error) {
    const std::size_t image_end = program_image_size(file);
    const auto image_begin = file.begin();
    const auto image_last = file.begin() + static_cast<std::ptrdiff_t>(image_end);
    const ScreenSearcher<const uint8_t*> screen(progress_screen, progress_screen + progress_screen_size);

    std::vector<std::size_t> places;
    for (auto from = image_begin;;) {
        const auto [at, after] = screen(from, image_last);
        if (at == image_last) break;
        places.push_back(static_cast<std::size_t>(at - image_begin));
        // Going on one byte past the match's start, not past its end, counts overlapping copies
        // too.
        from = at + 1;
    }
    if (places.empty()) {
        error = "no configuration record: the progress screen that lies in front of it is not in the program image";
        return std::nullopt;
    }
    if (places.size() > 1) {
        error = "the progress screen that lies in front of the configuration record is in the program image " +
                std::to_string(places.size()) + " times, so the record's place is not clear";
        return std::nullopt;
    }
    const std::size_t record = places.front() + progress_screen_size;
    // The match ends inside the image, so record is at most image_end and the subtraction below
    // cannot wrap: a record at 1000 with the image ending at 1010 reports 10 bytes.
    if (record + sizeof(InstallerConfig) > image_end) {
        error =
            "the configuration record behind the progress screen is cut short: " + std::to_string(image_end - record) +
            " of its " + std::to_string(sizeof(InstallerConfig)) + " bytes lie before " +
            (image_end == file.size() ? "the end of the file" : "the archive");
        return std::nullopt;
    }
    return record;
}

std::optional<std::vector<uint8_t>> read_installer_file(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        error = path + ": no such file";
        return std::nullopt;
    }
    // Refused before opening, since reading a pipe or device might block or never end; a link to a
    // plain file passes, as status follows links.
    if (!fs::is_regular_file(status)) {
        error = path + ": not a file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    return bytes;
}

std::optional<InstallerConfig> read_config_record(const std::string& path, std::string& error) {
    const std::optional<std::vector<uint8_t>> bytes = read_installer_file(path, error);
    if (!bytes) return std::nullopt;
    const std::optional<std::size_t> record = find_config_record(*bytes, error);
    if (!record) {
        error = path + ": " + error;
        return std::nullopt;
    }
    InstallerConfig config;
    // Copied rather than cast, because the offset need not be aligned for the struct;
    // find_config_record has made sure that all its bytes are there.
    std::memcpy(&config, bytes->data() + *record, sizeof config);
    return config;
}

}  // namespace dosfx
