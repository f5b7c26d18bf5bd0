#pragma once

#include <cstdint>
#include <span>

namespace tessolan {

// The common CRC-32 (reflected polynomial 0xEDB88320, as zlib computes it), which the boot loader
// keeps over its environment's data.
std::uint32_t crc32(std::span<const std::uint8_t> data);

}  // namespace tessolan
