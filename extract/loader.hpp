#pragma once

#include "board/flash_layout.hpp"
#include "extracted.hpp"
#include "files/file_access.hpp"

namespace tessolan {

// Copies the loader image into "w-load.bin"; empty when the image is no longer than LOADER_OFFSET.
Extracted extract_loader(FileSystem& files);

}  // namespace tessolan
