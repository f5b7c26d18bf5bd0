#pragma once

#include "region.hpp"

#include "extract/environment.hpp"

#include <span>

namespace tessolan {

// env_uboot is read up to this length; a longer text is refused unread.
inline constexpr std::int64_t ENV_TEXT_LIMIT = std::int64_t{16} * 1024 * 1024;

// True when the CRC-32 stored at the start of `block` (ENV_BLOCK_SIZE bytes) is that of its data:
// the boot loader then uses this environment rather than its built-in one.
bool environment_checksum_matches(std::span<const std::uint8_t> block);

// The text tessolan writes to env_uboot for `block`.
ByteVector environment_text(std::span<const std::uint8_t> block);

// The environment's region from `block` (as in spi.bin) and env_uboot. Text equal to what
// tessolan extracts from `block` keeps the block as it is. Any other text is read into entries
// (see parse_environment_text) and built into a new block: each entry ended by NUL, one more NUL,
// zeros; the flag byte of `block`; the CRC-32 of the data, little-endian. Any error, an empty
// file or entries that do not fit fail, each said.
Region environment_region(std::span<const std::uint8_t> block, const Part& text);

}  // namespace tessolan
