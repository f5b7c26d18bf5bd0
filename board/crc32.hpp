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

// The CRC-32 of data A followed by data B of a fixed length, from the CRC-32 of A and that of B
// alone: the CRC-32 is linear, so A's part of the result is A's CRC-32 carried through as many
// zero bytes as B has. Found so, the CRC-32 of every stretch of pieces costs one look per piece.
class Crc32Joiner {
public:
    explicit Crc32Joiner(std::size_t second_length);
    std::uint32_t join(std::uint32_t first, std::uint32_t second) const noexcept
    {
        return carried_[0][first & 0xFFU] ^ carried_[1][(first >> 8) & 0xFFU] ^
               carried_[2][(first >> 16) & 0xFFU] ^ carried_[3][first >> 24] ^ second;
    }

private:
    // Each byte of a CRC-32, by its place in it, carried through the zero bytes.
    std::array<std::array<std::uint32_t, 256>, 4> carried_{};
};

}  // namespace tessolan
