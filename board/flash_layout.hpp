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

// A second copy starts at a multiple of COPY_ALIGNMENT from COPY_SEARCH_FIRST up to
// COPY_SEARCH_LAST: every placement in the boot loader's own board configurations lies within
// 0x40000 of the block. The search reads no byte at COPY_SEARCH_END or beyond.
inline constexpr std::int64_t COPY_ALIGNMENT = 0x1000;
inline constexpr std::int64_t COPY_SEARCH_FIRST = 0x20000;
inline constexpr std::int64_t COPY_SEARCH_LAST = 0xA0000;
inline constexpr std::int64_t COPY_SEARCH_END = COPY_SEARCH_LAST + ENV_BLOCK_SIZE;

// A copy starts with the CRC-32 of its data, little-endian.
inline constexpr std::size_t CHECKSUM_SIZE = 4;
// Where a copy's flag byte lies, from the copy's start.
inline constexpr std::size_t COPY_FLAG_INDEX = ENV_FLAG_OFFSET - ENV_BLOCK_OFFSET;
// Bytes of the header before the data, in each format.
inline constexpr std::size_t REDUNDANT_HEADER = ENV_DATA_OFFSET - ENV_BLOCK_OFFSET;
inline constexpr std::size_t SINGLE_HEADER = ENV_FLAG_OFFSET - ENV_BLOCK_OFFSET;

// The smallest erase every SPI NOR chip offers, and the block some programmers erase alone: a
// write of changed bytes rewrites whole ones.
inline constexpr std::int64_t SECTOR_SIZE = 0x1000;
inline constexpr std::int64_t ERASE_BLOCK_SIZE = 0x10000;

}  // namespace tessolan
