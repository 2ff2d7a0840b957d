// Where an installer file keeps its configuration record.
//
// The program image holds the progress screen (469 bytes, the crunched
// image that the installer draws) and, directly behind it, the 4,409-byte
// InstallerConfig, with no marker of its own.  A tool that reads or
// patches the record finds it by the progress screen's bytes, which must
// occur exactly once in the program image, with the whole record behind
// them before the image ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/installer_config.h"

namespace dosfx {

// The size of the program image in an installer file: the bytes in front
// of the first archive signature (01 56 51 58 01; at offset 0 it counts as
// none, as for the installer), or the whole file when it has none, like a
// program image that nothing has been appended to yet.
std::size_t program_image_size(const std::vector<uint8_t>& file);

// The offset of the record in file.  Nothing, with error set to a message
// without the file's name, when the progress screen is not in the program
// image, is there more than once, or has no room for the record behind it.
std::optional<std::size_t> find_config_record(const std::vector<uint8_t>& file, std::string& error);

// The configuration record of the installer file at path, found as
// find_config_record finds it but through a window on the file, in memory
// that stays the same whatever the file's size, and within its first MiB;
// on failure error is set to a message that starts with path.
std::optional<InstallerConfig> read_config_record(const std::string& path, std::string& error);

}  // namespace dosfx
