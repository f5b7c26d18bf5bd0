#pragma once

#include "board/flash_layout.hpp"
#include "extracted.hpp"
#include "files/file_access.hpp"

#include <string_view>

namespace tessolan {

inline constexpr std::string_view LOADER_OUTPUT_NAME = "w-load.bin";

// Copies the loader image into "w-load.bin"; empty when the image is no longer than LOADER_OFFSET.
Extracted extract_loader(FileSystem& files);

}  // namespace tessolan
