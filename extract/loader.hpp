#pragma once

#include "files/file_access.hpp"

#include <cstdint>
#include <string_view>

namespace tessolan {

// The loader image fills the flash image from here to its end.
inline constexpr std::int64_t LOADER_OFFSET = 0x70000;
inline constexpr std::string_view LOADER_OUTPUT_NAME = "w-load.bin";

// Copies the loader image into "w-load.bin"; empty when the image is no longer than LOADER_OFFSET.
Status extract_loader(FileSystem& files);

}  // namespace tessolan
