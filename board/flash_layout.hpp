#pragma once

// The layout of the flash image, in the order its parts lie in it. The cut, the packer and the
// sample image all take their offsets and sizes from here.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessolan {

// Bytes of the image, or of a part of it.
using ByteVector = std::vector<std::uint8_t>;

// Erased flash reads as this byte.
inline constexpr std::uint8_t ERASED_BYTE = 0xFF;

// The boot loader starts at offset 0 and never reaches the environment block at this offset.
inline constexpr std::int64_t BOOT_LOADER_LIMIT = 0x60000;
// The boot loader's length is stored nowhere: a run of this many erased bytes marks its end.
inline constexpr std::size_t FF_RUN_LENGTH = 16;

// The environment block: a CRC-32 of its data (little-endian), a flag byte, then the data.
inline constexpr std::int64_t ENV_BLOCK_OFFSET = 0x60000;
inline constexpr std::int64_t ENV_FLAG_OFFSET = 0x60004;
inline constexpr std::int64_t ENV_DATA_OFFSET = 0x60005;

// A board's environment may be smaller than its block: a multiple of this many bytes from the
// block's start, over which its checksum is kept; the rest of the block is not the environment.
inline constexpr std::int64_t ENV_SIZE_STEP = 0x400;

// The loader image fills the flash image from here to its end.
inline constexpr std::int64_t LOADER_OFFSET = 0x70000;

// The environment block fills the space up to the loader image.
inline constexpr std::int64_t ENV_BLOCK_SIZE = LOADER_OFFSET - ENV_BLOCK_OFFSET;

}  // namespace tessolan
