#pragma once

#include <cstdint>
#include <span>

namespace tessolan {

// The common CRC-32 (reflected polynomial 0xEDB88320, as zlib computes it), which the boot loader
// keeps over its environment's data.
std::uint32_t crc32(std::span<const std::uint8_t> data);

// The same CRC-32 as a running value, over data that comes in pieces.
class Crc32 {
public:
    void add(std::span<const std::uint8_t> data);
    std::uint32_t value() const { return ~state_; }

private:
    std::uint32_t state_ = 0xFFFFFFFFU;
};

}  // namespace tessolan
