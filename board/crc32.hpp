#pragma once

#include <array>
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
    // The four bytes that, added next, make value() `target`: any value can be reached so.
    std::array<std::uint8_t, 4> forcing(std::uint32_t target) const;

private:
    std::uint32_t state_ = 0xFFFFFFFFU;
};

}  // namespace tessolan
