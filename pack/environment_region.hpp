#pragma once

#include "region.hpp"

#include "extract/environment.hpp"

#include <span>

namespace tessolan {

// env_uboot is read up to this length; a longer text is refused unread.
inline constexpr std::int64_t ENV_TEXT_LIMIT = std::int64_t{16} * 1024 * 1024;

// The environment's size as the board reads it, header included: the largest multiple of
// ENV_SIZE_STEP, up to the whole block, over whose data the CRC-32 stored at the block's start
// (ENV_BLOCK_SIZE bytes) holds. Found in one pass over the block.
struct EnvironmentSize {
    std::int64_t bytes = ENV_BLOCK_SIZE;
    bool checksum_matches = false;  // at no size: `bytes` is the whole block, and the board
                                    // starts with its built-in environment
};
EnvironmentSize environment_size(std::span<const std::uint8_t> block);

// The text tessolan writes to env_uboot for `block`.
ByteVector environment_text(std::span<const std::uint8_t> block);

// The environment's region from `block` (as in spi.bin), its size and env_uboot. Text equal to
// what tessolan extracts from `block`, or whose entries (see parse_environment_text) are
// spi.bin's, keeps the block as it is. Other entries are built into a new environment of
// `size.bytes`: each entry ended by NUL, one more NUL, zeros; the flag byte of `block`; the CRC-32
// of the data, little-endian. The block's bytes after that size stay as they are. When spi.bin's
// checksum matched, lines say what the new entries change. Any error, an empty file or entries
// that do not fit fail, each said.
Region environment_region(std::span<const std::uint8_t> block, EnvironmentSize size, const Part& text);

}  // namespace tessolan
