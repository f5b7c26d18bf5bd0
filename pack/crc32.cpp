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
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> CRC_TABLE = make_table();

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> data)
{
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const std::uint8_t byte : data) {
        crc = CRC_TABLE[(crc ^ byte) & 0xFFU] ^ (crc >> 8);
    }
    return ~crc;
}

}  // namespace tessolan
