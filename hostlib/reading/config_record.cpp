#include "hostlib/reading/config_record.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "hostlib/archive_bytes.h"
#include "hostlib/input_file.h"
#include "installer/archive.h"
#include "screen/crunched_screen.h"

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

namespace dosfx {

static_assert(signature_bytes.size() == archive_signature_length);

std::size_t program_image_size(const std::vector<uint8_t>& file) {
    const auto& signature = signature_bytes;
    if (file.size() < 1 + signature.size()) return file.size();
    const auto found = std::search(file.begin() + 1, file.end(), signature.begin(), signature.end());
    return static_cast<std::size_t>(found - file.begin());
}

namespace {

// Where the record lies, given where the progress screen was found in the
// program image and where the image ends.
std::optional<std::size_t> record_behind(const std::vector<std::size_t>& places, std::size_t image_end,
                                         bool image_is_whole_file, std::string& error) {
    if (places.empty()) {
        error = "no configuration record: the progress screen that lies in front of it is not in the program image";
        return std::nullopt;
    }
    if (places.size() > 1) {
        error = "the progress screen that lies in front of the configuration record is in the program image " +
                std::to_string(places.size()) + " times" + ", so the record's place is not clear";
        return std::nullopt;
    }
    const std::size_t record = places.front() + progress_screen_size;
    if (record + sizeof(InstallerConfig) > image_end) {
        error =
            "the configuration record behind the progress screen is cut short: " + std::to_string(image_end - record) +
            " of its " + std::to_string(sizeof(InstallerConfig)) + " bytes lie before " +
            (image_is_whole_file ? "the end of the file" : "the archive");
        return std::nullopt;
    }
    return record;
}

}  // namespace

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
        from = at + 1;
    }
    return record_behind(places, image_end, image_end == file.size(), error);
}

std::optional<InstallerConfig> read_config_record(const std::string& path, std::string& error) {
    // The file is searched through a window, never held: an installer may
    // be far larger than memory.  The program image ends at the first
    // archive signature behind offset 0, or with the file.  The record is
    // part of the program's data, which DOS loads into conventional memory
    // (640 KiB at most), so the search ends after the first MiB: a file of
    // gigabytes without a signature is not read to its end, twice.
    constexpr uint64_t searched = 1u << 20;
    const OpenInput input(path);
    if (input.fd() < 0) {
        error = path + ": " + input.error();
        return std::nullopt;
    }
    const uint64_t size = input.size();
    const auto& signature = signature_bytes;
    const uint64_t signature_end = std::min(size, searched);
    const uint64_t found = signature_end < 1 + signature.size()
                               ? signature_end
                               : find_in_file(input.fd(), 1, signature_end, signature.data(), signature.size());
    const uint64_t image_end = found == signature_end ? size : found;
    const uint64_t screen_end = std::min(image_end, searched);
    std::vector<std::size_t> places;
    for (uint64_t from = 0;;) {
        const uint64_t at = find_in_file(input.fd(), from, screen_end, progress_screen, progress_screen_size);
        if (at == screen_end) break;
        places.push_back(static_cast<std::size_t>(at));
        from = at + 1;
    }
    InstallerConfig config;
    const std::optional<std::size_t> record = record_behind(places, image_end, image_end == size, error);
    if (record && !read_fully_at(input.fd(), reinterpret_cast<uint8_t*>(&config), sizeof config, *record))
        error = changed_while_read;
    else if (record && !input.unchanged())
        error = changed_while_read;
    else if (record)
        return config;
    error = path + ": " + error;
    return std::nullopt;
}

}  // namespace dosfx
