// The packer's regions as plain functions: which parts keep their region, what a packed region
// holds, and the exact report lines.

#include "memory_file_system.hpp"

#include "pack/boot_loader_region.hpp"
#include "pack/crc32.hpp"
#include "pack/environment_region.hpp"
#include "pack/loader_region.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace tessolan::testing {
namespace {

Part part_of(const Bytes& bytes) { return {true, static_cast<std::int64_t>(bytes.size()), bytes}; }

TEST(Crc32, IsTheCommonOne)
{
    EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926U);
    EXPECT_EQ(crc32({}), 0U);
}

// A block as the boot loader keeps it: checksum, flag byte, the entries, zeros.
Bytes block_of(std::string_view entries, std::uint8_t flag = 0x01)
{
    Bytes block(ENV_BLOCK_SIZE, 0);
    block[4] = flag;
    std::copy(entries.begin(), entries.end(), block.begin() + 5);
    const std::uint32_t checksum = crc32(std::span(block).subspan(5));
    for (int i = 0; i < 4; ++i) {
        block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(checksum >> (8 * i));
    }
    return block;
}

const Bytes BASE_BLOCK = block_of(std::string_view("a=1\0b=2\0\0", 9), 0x07);

TEST(EnvironmentRegion, TextThatTessolanWouldExtractKeepsTheBlock)
{
    const Region region = environment_region(BASE_BLOCK, part_of(bytes_of("a=1\nb=2\n")));
    EXPECT_EQ(region.outcome, Region::Outcome::Kept);
    EXPECT_EQ(region.report, std::vector<std::string>{" env_uboot unchanged"});
    EXPECT_TRUE(environment_checksum_matches(BASE_BLOCK));
}

TEST(EnvironmentRegion, AbsentKeepsTheBlock)
{
    const Region region = environment_region(BASE_BLOCK, {});
    EXPECT_EQ(region.outcome, Region::Outcome::Kept);
    EXPECT_EQ(region.report, std::vector<std::string>{" env_uboot absent, region kept from spi.bin"});
}

struct Text {
    const char* name;
    std::string text;
    std::string entries;  // the data the new block must hold; empty: the text fails
    std::vector<std::string> report;
    friend void PrintTo(const Text& value, std::ostream* out) { *out << value.name; }
};

class PackedText : public ::testing::TestWithParam<Text> {};

// The line that closes a packed environment's report, for the block that holds `entries`.
std::string packed_line(const std::string& entries)
{
    const auto count = std::count(entries.begin(), entries.end(), '\0') - 1;
    const Bytes block = block_of(entries, 0x07);
    std::array<char, 16> checksum{};
    std::snprintf(checksum.data(), checksum.size(), "0x%02X%02X%02X%02X", block[3], block[2], block[1], block[0]);
    return " env_uboot packed: " + std::to_string(count) + (count == 1 ? " entry" : " entries") + " in " +
           hex(entries.size()) + " of 0xFFFB bytes, checksum " + checksum.data();
}

TEST_P(PackedText, IsPackedOrRefusedWithItsLines)
{
    const Region region = environment_region(BASE_BLOCK, part_of(bytes_of(GetParam().text)));
    if (GetParam().entries.empty()) {
        EXPECT_EQ(region.outcome, Region::Outcome::Failed);
        EXPECT_EQ(region.report, GetParam().report);
        return;
    }
    ASSERT_EQ(region.outcome, Region::Outcome::Packed);
    auto report = GetParam().report;
    report.push_back(packed_line(GetParam().entries));
    EXPECT_EQ(region.report, report);
    EXPECT_EQ(region.bytes, block_of(GetParam().entries, 0x07)) << "the flag byte is kept, the rest made anew";
    EXPECT_TRUE(environment_checksum_matches(region.bytes));
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, PackedText,
    ::testing::Values(
        Text{"EditedEntry", "a=2\nb=2\n", "a=2\0b=2\0\0"s, {}},
        Text{"LastLineWithoutLineFeed", "a=1\nb=3", "a=1\0b=3\0\0"s, {}},
        Text{"WindowsLineEnds", "a=1\r\nb=3\r\n", "a=1\0b=3\0\0"s,
             {" env_uboot: CR before each LF dropped (Windows line ends)"}},
        Text{"CarriageReturnInsideAValueStays", "a=1\rx\nb=3\n", "a=1\rx\0b=3\0\0"s, {}},
        Text{"ByteOrderMark", "\xEF\xBB\xBF" "a=1\nb=3\n", "a=1\0b=3\0\0"s,
             {" env_uboot: UTF-8 byte-order mark at the start dropped"}},
        Text{"EmptyLines", "\na=1\n\n\nb=3\n", "a=1\0b=3\0\0"s,
             {" env_uboot: 3 empty lines skipped (an empty entry would end the environment)"}},
        Text{"NoEntriesAtAll", "", "\0"s, {}},
        Text{"ValueWithEqualsAndHighBytes", "bootargs=a=b \xC3\xA9\n", "bootargs=a=b \xC3\xA9\0\0"s, {}},
        Text{"LineWithoutEquals", "a=1\nbootdelay\nc=3\n", "", {" env_uboot not packed: line 2 has no \"=\""}},
        Text{"EmptyName", "=1\n", "", {" env_uboot not packed: line 1 has an empty name before \"=\""}},
        Text{"NulByte", "a=1\nb=\0x\n"s, "", {" env_uboot not packed: line 2 holds a NUL byte"}},
        Text{"NameSetTwice", "a=1\nb=2\n\na=3\n", "",
             {" env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot not packed: line 4 sets \"a\" again, first set on line 1"}},
        Text{"EveryErrorIsSaid", "x\n=y\n", "",
             {" env_uboot not packed: line 1 has no \"=\"",
              " env_uboot not packed: line 2 has an empty name before \"=\""}},
        Text{"EntriesThatJustFit", "a=" + std::string(0xFFFB - 4, 'v') + "\n", "a=" + std::string(0xFFFB - 4, 'v') + "\0\0"s,
             {}},
        Text{"EntriesOneByteTooMany", "a=" + std::string(0xFFFB - 3, 'v') + "\n", "",
             {" env_uboot not packed: the entries take 0xFFFC bytes, 0x1 more than the 0xFFFB there is room for"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackedText, ManyErrorsAreCutShort)
{
    std::string text;
    for (int i = 0; i < 25; ++i) {
        text += "junk\n";
    }
    const Region region = environment_region(BASE_BLOCK, part_of(bytes_of(text)));
    ASSERT_EQ(region.report.size(), 11U);
    EXPECT_EQ(region.report.back(), " env_uboot not packed: 15 more errors");
}

TEST(PackedText, TextTooLargeToReadIsRefusedUnread)
{
    const Region region = environment_region(BASE_BLOCK, {true, ENV_TEXT_LIMIT + 1, {}});
    EXPECT_EQ(region.outcome, Region::Outcome::Failed);
    EXPECT_EQ(region.report,
              std::vector<std::string>{" env_uboot not packed: 0x1000001 bytes, far more than the 0xFFFB an environment holds"});
}

struct BootLoader {
    const char* name;
    Bytes part;
    Region::Outcome outcome;
    std::string report;
    friend void PrintTo(const BootLoader& value, std::ostream* out) { *out << value.name; }
};

// The region's first bytes, then a run of 0xFF of the boot loader's own, then more of it.
const Bytes BASE_BOOT = [] {
    Bytes base = image_of(0x60000, 0xFF, 0, image_of(0x100, 'b'));
    std::fill(base.begin() + 0x200, base.begin() + 0x300, 'c');
    return base;
}();

class BootLoaderRegion : public ::testing::TestWithParam<BootLoader> {};

TEST_P(BootLoaderRegion, KeepsPacksOrRefuses)
{
    const Region region = boot_loader_region(BASE_BOOT, part_of(GetParam().part));
    EXPECT_EQ(region.outcome, GetParam().outcome);
    EXPECT_EQ(region.report, std::vector<std::string>{GetParam().report});
    if (region.outcome == Region::Outcome::Packed) {
        EXPECT_EQ(region.bytes, image_of(0x60000, 0xFF, 0, GetParam().part));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootLoaderRegion,
    ::testing::Values(
        BootLoader{"CutByTessolan", Bytes(BASE_BOOT.begin(), BASE_BOOT.begin() + 0x110), Region::Outcome::Kept,
                   " u-boot.bin unchanged"},
        BootLoader{"Rebuilt", image_of(0x3A010, 'n'), Region::Outcome::Packed,
                   " u-boot.bin packed: 0x3A010 bytes, 0xFF up to 0x60000"},
        BootLoader{"FillsTheRegion", image_of(0x60000, 'n'), Region::Outcome::Packed,
                   " u-boot.bin packed: 0x60000 bytes, 0xFF up to 0x60000"},
        BootLoader{"TooLong", image_of(0x61000, 'n'), Region::Outcome::Failed,
                   " u-boot.bin not packed: 0x61000 bytes, 0x1000 more than its 0x60000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderRegion, KeepsPacksOrRefuses)
{
    const Part part{true, 0x2A0000, {}};
    EXPECT_EQ(loader_region(0x390000, {}, false).report,
              std::vector<std::string>{" w-load.bin absent, region kept from spi.bin"});
    EXPECT_EQ(loader_region(0x390000, {true, 0x390000, {}}, true).report,
              std::vector<std::string>{" w-load.bin unchanged"});
    const Region packed = loader_region(0x390000, part, false);
    EXPECT_EQ(packed.outcome, Region::Outcome::Packed);
    EXPECT_EQ(packed.report, std::vector<std::string>{" w-load.bin packed: 0x2A0000 bytes, 0xFF up to 0x400000"});
    const Region refused = loader_region(0x390000, {true, 0x400000, {}}, false);
    EXPECT_EQ(refused.outcome, Region::Outcome::Failed);
    EXPECT_EQ(refused.report,
              std::vector<std::string>{" w-load.bin not packed: 0x400000 bytes, 0x70000 more than its 0x390000"});
}

}  // namespace
}  // namespace tessolan::testing
