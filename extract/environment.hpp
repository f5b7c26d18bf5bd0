#pragma once

#include "board/environment.hpp"
#include "extracted.hpp"
#include "files/file_access.hpp"

namespace tessolan {

// Writes the entries of the environment the board boots to "env_uboot", one per line ended by a
// line feed. Where no checksum holds, they are the block's from ENV_DATA_OFFSET up to a NUL
// pair, the loader image or the image's end, and nothing for an erased block; a note then says
// that the board starts with its built-in environment. Notes say which copy it is, unless it is
// the block at ENV_BLOCK_OFFSET with a flag byte, the only one.
Extracted extract_environment(FileSystem& files);

// The environment the board boots from the image `image` reads, its copy search's range read
// once; a read that fails leaves that range short, and `image` keeps the failure.
BoardEnvironment board_environment(InputReader& image);

}  // namespace tessolan
