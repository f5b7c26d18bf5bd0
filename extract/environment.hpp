#pragma once

#include "files/file_access.hpp"

#include <cstdint>
#include <string_view>

namespace tessolan {

// The environment block starts at 0x60000 with five bytes (checksum and flags) that are skipped.
inline constexpr std::int64_t ENV_DATA_OFFSET = 0x60005;
inline constexpr std::string_view ENV_OUTPUT_NAME = "env_uboot";

// Writes the environment's NUL-terminated entries to "env_uboot", one per line ended by a line
// feed. It stops at the first NUL pair, at the loader image or at the end of the image.
Status extract_environment(FileSystem& files);

}  // namespace tessolan
