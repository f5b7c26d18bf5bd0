#include "crc32.hpp"

#include <algorithm>
#include <array>

namespace tessolan {

namespace {

// Eight tables: table 0 is the classic byte-at-a-time one, and table k gives the CRC of a byte
// followed by k zero bytes, so that eight bytes are folded in with eight lookups and no carry
// from one to the next (slice-by-8).
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables()
{
    Tables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
        tables[0][i] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t previous = tables[k - 1][i];
            tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFFU];
        }
    }
    return tables;
}

constexpr Tables CRC_TABLES = make_tables();

std::uint32_t byte_at(std::uint32_t value, int index) { return (value >> (8 * index)) & 0xFFU; }

}  // namespace

void Crc32::add(std::span<const std::uint8_t> data)
{
    const auto& t = CRC_TABLES;
    std::uint32_t state = state_;
    std::size_t i = 0;
    for (; i + 8 <= data.size(); i += 8) {
        // Assembled byte by byte, so the result does not depend on the host's byte order.
        const std::uint32_t low =
            state ^ (std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8 |
                     std::uint32_t{data[i + 2]} << 16 | std::uint32_t{data[i + 3]} << 24);
        state = t[7][byte_at(low, 0)] ^ t[6][byte_at(low, 1)] ^ t[5][byte_at(low, 2)] ^
                t[4][byte_at(low, 3)] ^ t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^
                t[0][data[i + 7]];
    }
    for (; i < data.size(); ++i) {
        state = t[0][(state ^ data[i]) & 0xFFU] ^ (state >> 8);
    }
    state_ = state;
}

std::array<std::uint8_t, 4> Crc32::forcing(std::uint32_t target) const
{
    // Four steps shift the register out entirely, so the table entries the steps take alone make
    // the result: found backwards from it by their top bytes, which all differ.
    const auto& table = CRC_TABLES[0];
    std::array<std::uint32_t, 4> indices{};
    std::uint32_t wanted = ~target;
    for (std::size_t i = indices.size(); i-- > 0;) {
        const auto* entry = std::find_if(table.begin(), table.end(),
                                         [&](std::uint32_t value) { return value >> 24 == wanted >> 24; });
        indices[i] = static_cast<std::uint32_t>(entry - table.begin());
        wanted = (wanted ^ *entry) << 8;
    }
    std::array<std::uint8_t, 4> bytes{};
    std::uint32_t state = state_;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((state ^ indices[i]) & 0xFFU);
        state = table[indices[i]] ^ (state >> 8);
    }
    return bytes;
}

Crc32Joiner::Crc32Joiner(std::size_t second_length)
{
    // Through zero bytes the register's steps are linear: each bit's image is found once, and
    // each byte value's image is the sum of its bits'.
    std::array<std::uint32_t, 32> bit_images{};
    for (std::size_t bit = 0; bit < bit_images.size(); ++bit) {
        std::uint32_t state = 1U << bit;
        for (std::size_t i = 0; i < second_length; ++i) {
            state = CRC_TABLES[0][state & 0xFFU] ^ (state >> 8);
        }
        bit_images[bit] = state;
    }
    for (std::size_t place = 0; place < carried_.size(); ++place) {
        for (std::uint32_t value = 0; value < 256; ++value) {
            std::uint32_t image = 0;
            for (std::size_t bit = 0; bit < 8; ++bit) {
                if ((value >> bit) & 1U) {
                    image ^= bit_images[8 * place + bit];
                }
            }
            carried_[place][value] = image;
        }
    }
}

std::uint32_t crc32(std::span<const std::uint8_t> data)
{
    Crc32 crc;
    crc.add(data);
    return crc.value();
}

}  // namespace tessolan
