#pragma once

#include "files/file_access.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessolan {

// The boot loader starts at offset 0 and never reaches the environment block at 0x60000.
inline constexpr std::int64_t BOOT_LOADER_LIMIT = 0x60000;
// Its length is stored nowhere: the erased flash after it (a run of 0xFF) marks its end.
inline constexpr std::size_t FF_RUN_LENGTH = 16;
inline constexpr std::string_view BOOT_LOADER_OUTPUT_NAME = "u-boot.bin";

// Copies the image from offset 0 into "u-boot.bin", up to and including the first run of
// FF_RUN_LENGTH bytes of 0xFF, and never a byte at BOOT_LOADER_LIMIT or beyond.
Status extract_boot_loader(FileSystem& files);

}  // namespace tessolan
