#pragma once

#include "extracted.hpp"
#include "files/file_access.hpp"

namespace tessolan {

// Writes the entries of the environment the board boots to "env_uboot", one per line ended by a
// line feed. Where no checksum holds, they are the block's from ENV_DATA_OFFSET up to a NUL
// pair, the loader image or the image's end, and nothing for an erased block; a note then says
// that the board starts with its built-in environment. Notes say which copy it is, unless it is
// the block at ENV_BLOCK_OFFSET with a flag byte, the only one.
Extracted extract_environment(FileSystem& files);

}  // namespace tessolan
