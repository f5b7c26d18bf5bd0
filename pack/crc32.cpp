/*
 * Computes the checksum a byte at a time from a table built at compile time, carrying state_
 * between calls to add.
 */
#include "crc32.hpp"

#include <array>

namespace tessolan {

namespace {

constexpr std::array<std::uint32_t, 256> make_table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            // The mask is all ones when the low bit is set, else zero: 128 reaches 1 after seven
            // rounds, so its entry is 0xEDB88320.
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> CRC_TABLE = make_table();

}  // namespace

void Crc32::add(std::span<const std::uint8_t> data)
{
    for (const std::uint8_t byte : data) {
        state_ = CRC_TABLE[(state_ ^ byte) & 0xFFU] ^ (state_ >> 8);
    }
}

std::uint32_t crc32(std::span<const std::uint8_t> data)
{
    Crc32 crc;
    crc.add(data);
    return crc.value();
}

}  // namespace tessolan
