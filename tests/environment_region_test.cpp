// The packer's environment region from a text over a block in memory: which texts keep the block,
// what a packed one holds at the board's size, and the region's exact report lines.

#include "environment_blocks.hpp"
#include "environment_images.hpp"
#include "run_expectations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace tessolan::testing {
namespace {

using namespace std::string_literals;

const ByteVector BASE_BLOCK = block_of(std::string_view("a=1\0b=2\0\0", 9), 0x07);

TEST(EnvironmentRegion, TextThatTessolanWouldExtractKeepsTheBlock)
{
    const WordedRegion region = region_of(BASE_BLOCK, part_of(bytes_of("a=1\nb=2\n")));
    EXPECT_EQ(verdict(region), Region::Outcome::Kept);
    EXPECT_EQ(region_lines(region), std::vector<std::string>{" env_uboot unchanged"});
    EXPECT_TRUE(board_of(image_with(BASE_BLOCK)).first);
}

// A base environment of each size, with bytes that are not the environment after it.
class SmallEnvironment : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SmallEnvironment, IsPackedAtItsSizeAndKeepsWhatFollows)
{
    using namespace std::string_literals;
    const std::size_t size = GetParam();
    const std::string room = hex_text(size - 5);
    const ByteVector base = block_of("bootdelay=3\0bootcmd=boot\0serverip=10.0.0.1\0\0"s, 0x07, size);

    const WordedRegion edited =
        region_of(base, part_of(bytes_of("bootdelay=0\nbootcmd=boot\nipaddr=10.0.0.2\n")));
    ASSERT_EQ(verdict(edited), Region::Outcome::Packed);
    const ByteVector expected = block_of("bootdelay=0\0bootcmd=boot\0ipaddr=10.0.0.2\0\0"s, 0x07, size);
    EXPECT_EQ(edited.bytes, expected);
    EXPECT_EQ(region_lines(edited),
              (std::vector<std::string>{" env_uboot: changed bootdelay", " env_uboot: added ipaddr",
                                        " env_uboot: removed serverip",
                                        " env_uboot packed: 3 entries in 0x2A of " + room +
                                            " bytes, checksum " + checksum_at(expected, 0)}));

    const WordedRegion resaved =
        region_of(base, part_of(bytes_of("bootdelay=3\r\nbootcmd=boot\r\n\r\nserverip=10.0.0.1\r\n")));
    EXPECT_EQ(verdict(resaved), Region::Outcome::Kept) << "the same entries keep every byte";
    EXPECT_EQ(region_lines(resaved),
              (std::vector<std::string>{
                  " env_uboot: CR before each LF dropped (Windows line ends)",
                  " env_uboot: 1 empty line skipped (an empty entry would end the environment)",
                  " env_uboot unchanged"}));

    const WordedRegion too_big = region_of(base, part_of(bytes_of("a=" + std::string(size - 8, 'v') + "\n")));
    EXPECT_EQ(region_lines(too_big),
              std::vector<std::string>{" env_uboot not packed: the entries take " + hex_text(size - 4) +
                                       " bytes, 0x1 more than the " + room + " there is room for"});
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallEnvironment,
                         ::testing::Values(0x400U, 0x2000U, 0x3C00U, 0x4000U, 0x10000U),
                         [](const auto& info) { return hex_text(info.param); });

// A board that never saved its environment: nobody knows its size, so the new block holds at
// every size from the first the entries fit up to 0x10000, and the board reads the same entries
// at each (checked with a plain model of its CRC and import).
TEST(EnvironmentRegion, ABaseWhoseChecksumHoldsNowhereIsPackedForEverySize)
{
    using namespace std::string_literals;
    ByteVector base = block_of("a=1\0b=2\0\0"s, 0x07);
    base[0] ^= 0x01;
    // The entries of a value of 0x3F7 bytes and their NULs fill exactly the data of 0x400 bytes.
    for (const auto& [value, first] :
         {std::pair{std::size_t{1}, std::size_t{0x400}}, std::pair{std::size_t{0x3F7}, std::size_t{0x400}},
          std::pair{std::size_t{0x3F8}, std::size_t{0x800}},
          std::pair{std::size_t{0x500}, std::size_t{0x800}}}) {
        const std::string entry = "a=" + std::string(value, '2');
        const WordedRegion region = region_of(base, part_of(bytes_of(entry + "\n")));
        ASSERT_EQ(verdict(region), Region::Outcome::Packed);
        EXPECT_EQ(region_lines(region),
                  std::vector<std::string>{" env_uboot packed: 1 entry in " + hex_text(entry.size() + 2) +
                                           " bytes, its checksum holding at every size from " +
                                           hex_text(first) +
                                           " to 0x10000 (spi.bin's size is unknown; the data "
                                           "from 0x60005, after a flag byte)"})
            << "the board does not use that environment: no comparison with it";
        EXPECT_EQ(region.bytes[4], 0x01) << "current, so that a board saving beside it takes it as older";
        const ByteVector image = image_with(region.bytes);
        for (std::size_t size = 0x400; size <= 0x10000; size += 0x400) {
            EXPECT_EQ(copy_holds(image, 0x60000, size), size >= first) << hex_text(size);
            if (size >= first) {
                EXPECT_EQ(model_entries(image, 0x60005, 0x60000 + size), std::vector<std::string>{entry})
                    << hex_text(size);
            }
        }
    }
}

TEST(EnvironmentRegion, ALoneCopyMarkedObsoleteOrErasedIsPackedAsCurrent)
{
    const std::array<std::pair<std::uint8_t, std::string>, 2> cases = {
        {{0x00, " env_uboot: spi.bin's environment at 0x60000 is marked obsolete and no newer copy is in "
                "spi.bin; the board may keep one elsewhere; the new one is marked current"},
         {0xFF,
          " env_uboot: spi.bin's environment at 0x60000 has the erased flag 0xFF; the new one is marked "
          "current (0x01)"}}};
    for (const auto& [flag, line] : cases) {
        const WordedRegion region =
            region_of(block_of(std::string_view("a=1\0b=2\0\0", 9), flag), part_of(bytes_of("a=2\nb=2\n")));
        ASSERT_EQ(verdict(region), Region::Outcome::Packed) << int{flag};
        EXPECT_EQ(region.bytes[4], 0x01) << int{flag};
        EXPECT_EQ(region_lines(region).front(), line);
    }
}

// Beside an erased block the cut writes an empty env_uboot, which is unchanged; a deleted one is
// absent, and a folder at its name is refused, as beside any other block.
TEST(EnvironmentRegion, BesideAnErasedBlockOnlyAnEmptyFileIsUnchanged)
{
    const ByteVector erased(0x10000, 0xFF);
    const std::array<std::pair<Part, std::string>, 3> cases = {{
        {part_of(ByteVector{}), " env_uboot unchanged"},
        {Part{}, " env_uboot absent, region kept from spi.bin"},
        {Part{EntryKind::Directory}, " env_uboot not packed: is a directory"},
    }};
    for (const auto& [part, line] : cases) {
        EXPECT_EQ(region_lines(region_of(erased, part)), std::vector<std::string>{line});
    }
}

TEST(EnvironmentRegion, AbsentKeepsTheBlock)
{
    const WordedRegion region = region_of(BASE_BLOCK, {});
    EXPECT_EQ(verdict(region), Region::Outcome::Kept);
    EXPECT_EQ(region_lines(region), std::vector<std::string>{" env_uboot absent, region kept from spi.bin"});
}

}  // namespace
}  // namespace tessolan::testing
