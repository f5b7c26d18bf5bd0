// The CRC-32 the boot loader keeps over its environment.

#include "test_bytes.hpp"

#include "board/crc32.hpp"

#include <gtest/gtest.h>

namespace tessolan::testing {
namespace {

// The same CRC-32 one bit at a time, the way its definition reads.
std::uint32_t bitwise_crc32(std::span<const std::uint8_t> data)
{
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0xEDB88320U : crc >> 1;
        }
    }
    return ~crc;
}

TEST(Crc32, IsTheCommonOne)
{
    EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926U);
    EXPECT_EQ(crc32({}), 0U);
}

// Eight bytes at a time, then the rest one at a time: every length and start, and a value that
// comes in pieces of any length, give the bitwise CRC-32.
TEST(Crc32, OfEveryLengthAndStartIsTheBitwiseOne)
{
    ByteVector data(100);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    const std::span all(data);
    for (std::size_t start = 0; start < 9; ++start) {
        for (std::size_t length = 0; start + length <= data.size(); ++length) {
            EXPECT_EQ(crc32(all.subspan(start, length)), bitwise_crc32(all.subspan(start, length)))
                << "from " << start << ", " << length << " bytes";
        }
    }
    for (std::size_t piece = 1; piece < 20; ++piece) {
        Crc32 running;
        for (std::size_t at = 0; at < data.size(); at += piece) {
            running.add(all.subspan(at, std::min(piece, data.size() - at)));
        }
        EXPECT_EQ(running.value(), bitwise_crc32(all)) << "in pieces of " << piece;
    }
}

// Four forcing bytes bring any running value to any target, checked with the bitwise CRC-32.
TEST(Crc32, ForcingBytesReachTheTarget)
{
    for (const std::uint32_t target : {0x00000000U, 0xFFFFFFFFU, 0xCBF43926U, 0x12345678U, 0x80000001U}) {
        for (const char* text : {"", "a", "bootdelay=3", "123456789"}) {
            Crc32 running;
            ByteVector data = bytes_of(text);
            running.add(data);
            const auto forced = running.forcing(target);
            data.insert(data.end(), forced.begin(), forced.end());
            EXPECT_EQ(bitwise_crc32(data), target) << text;
        }
    }
}

// The CRC-32 of two pieces joined from theirs alone is that of the whole, for every split and
// for the environment's step of 0x400 bytes.
TEST(Crc32, OfTwoPiecesJoinedIsThatOfTheWhole)
{
    ByteVector data(0x800);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    }
    const std::span all(data);
    for (const std::size_t second : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{0x400}}) {
        const Crc32Joiner joiner(second);
        for (const std::size_t first : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{0x3FB}}) {
            EXPECT_EQ(joiner.join(crc32(all.first(first)), crc32(all.subspan(first, second))),
                      crc32(all.first(first + second)))
                << first << " then " << second;
        }
    }
}

}  // namespace
}  // namespace tessolan::testing
