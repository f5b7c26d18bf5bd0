#pragma once

#include "board/flash_layout.hpp"
#include "extracted.hpp"
#include "files/file_access.hpp"

namespace tessolan {

// Copies the image from offset 0 into "u-boot.bin", up to and including the first run of
// FF_RUN_LENGTH bytes of 0xFF, and never a byte at BOOT_LOADER_LIMIT or beyond.
Extracted extract_boot_loader(FileSystem& files);

}  // namespace tessolan
