// How the environment the board boots is found in an image held in memory: its size from its
// checksum, its format, a second copy and the copy each rule boots.

#include "environment_images.hpp"
#include "run_expectations.hpp"

#include "board/crc32.hpp"
#include "extract/environment.hpp"
#include "files/memory_file_system.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessolan::testing {
namespace {

using namespace std::string_literals;

// The s suffix keeps the NULs that end the entries; a plain literal would stop at the first one. A
// digit from 0 to 7 right after \0 would be read as part of the escape, so an entry that starts
// with one needs its literal split.
const std::string ENTRIES = "bootdelay=3\0bootcmd=boot\0"s;

// An image of erased flash, `length` bytes, with `copies` placed: cut where it ends.
ByteVector erased_with(const std::vector<Placed>& copies, std::size_t length = 0x100000)
{
    ByteVector image(0x100000, 0xFF);
    for (const auto& [offset, copy] : copies) {
        image = placed(std::move(image), offset, copy);
    }
    image.resize(length, 0xFF);
    return image;
}

// A block at 0x60000 with its checksum over `over` bytes, and what the size search must find.
struct Size {
    const char* name;
    ByteVector block;
    // Nothing where no size the search tries holds; the test then expects 0x10000 as the size.
    std::optional<std::int64_t> found;
    friend void PrintTo(const Size& value, std::ostream* out) { *out << value.name; }
};

ByteVector checksum_over(ByteVector block, std::size_t over)
{
    const std::uint32_t checksum = crc32(std::span(block).subspan(5, over - 5));
    for (std::size_t i = 0; i < 4; ++i) {
        block[i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    }
    return block;
}

// A block whose checksum holds over 0x2000 bytes and again over 0x4000: the bytes after 0x2000
// are made so that the data up to 0x4000 has the same CRC-32.
ByteVector holding_twice()
{
    ByteVector block = redundant_copy(ENTRIES, 0x2000, 0x01);
    const std::uint32_t stored = crc32(std::span(block).subspan(5));
    block.resize(0x3FFC, 0x00);
    const ByteVector data(block.begin() + 5, block.end());
    const ByteVector forced = forcing_bytes(data, stored);
    block.insert(block.end(), forced.begin(), forced.end());
    return block;
}

ByteVector broken(ByteVector block)
{
    block[0] ^= 0x01;
    return block;
}

class EnvironmentSize : public ::testing::TestWithParam<Size> {};

// The search takes the largest size that holds: a block that holds at 0x2000 and at 0x4000 gives
// 0x4000. One that holds only at 0x2200, which is 8.5 steps of 0x400, counts as holding nowhere.
TEST_P(EnvironmentSize, IsTheLargestMultipleOf0x400OverWhichTheChecksumHolds)
{
    const BoardEnvironment board = board_of(erased_with({{0x60000, GetParam().block}}));
    EXPECT_EQ(board.first.has_value(), GetParam().found.has_value());
    EXPECT_EQ(board.size, GetParam().found.value_or(0x10000))
        << "a checksum that holds nowhere: the whole block";
}

const ByteVector BLOCK = ByteVector(0x10000, 0x00);

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentSize,
    ::testing::Values(Size{"Smallest", redundant_copy(ENTRIES, 0x400, 1), 0x400},
                      Size{"Of0x2000", redundant_copy(ENTRIES, 0x2000, 1), 0x2000},
                      Size{"Of0x3C00", redundant_copy(ENTRIES, 0x3C00, 1), 0x3C00},
                      Size{"Of0xFC00", redundant_copy(ENTRIES, 0xFC00, 1), 0xFC00},
                      Size{"WholeBlock", redundant_copy(ENTRIES, 0x10000, 1), 0x10000},
                      Size{"HoldsAt0x2000And0x4000", holding_twice(), 0x4000},
                      Size{"HoldsOnlyAt0x2200", checksum_over(BLOCK, 0x2200), std::nullopt},
                      Size{"HoldsNowhere", broken(redundant_copy(ENTRIES, 0x2000, 1)), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Copies placed in erased flash, and which the board keeps and boots.
struct Copies {
    const char* name;
    std::vector<Placed> copies;
    EnvironmentFormat format;
    std::int64_t size;
    std::vector<std::int64_t> found;  // every valid copy, by offset
    std::optional<std::int64_t> booted;
    std::optional<std::int64_t> booted_by_older_rule;
    std::size_t length = 0x100000;  // of the image
    friend void PrintTo(const Copies& value, std::ostream* out) { *out << value.name; }
};

class SecondCopy : public ::testing::TestWithParam<Copies> {};

TEST_P(SecondCopy, IsFoundWhereABoardKeepsOneAndTheRulesPickTheBootedCopy)
{
    const Copies& expected = GetParam();
    const BoardEnvironment board = board_of(erased_with(expected.copies, expected.length));
    EXPECT_EQ(board.format, expected.format);
    EXPECT_EQ(board.size, expected.size);
    EXPECT_EQ(board.copy_offsets(), expected.found);
    EXPECT_EQ(board.booted ? std::optional(board.booted->offset) : std::nullopt, expected.booted);
    EXPECT_EQ(board.booted_by_older_rule ? std::optional(board.booted_by_older_rule->offset) : std::nullopt,
              expected.booted_by_older_rule);
    if (board.booted) {
        EXPECT_EQ(board.offset, board.booted->offset);
        EXPECT_EQ(board.block.size(), static_cast<std::size_t>(board.size))
            << "the booted copy's bytes, all of them";
    }
}

ByteVector copy_of(std::uint8_t flag, std::size_t size = 0x4000, std::string_view entries = ENTRIES)
{
    return redundant_copy(entries, size, flag);
}

ByteVector for_any_size(std::uint8_t flag) { return copy_for_any_size(ENTRIES, flag); }

constexpr auto R = EnvironmentFormat::Redundant;
const std::string LONGEST_NAME(255, 'n');
// Entries that need more than 0x400 bytes.
const std::string LONG_ENTRIES = "bootargs=" + std::string(0x400, 'a') + "\0"s;

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondCopy,
    ::testing::Values(
        Copies{"None", {{0x60000, copy_of(1)}}, R, 0x4000, {0x60000}, 0x60000, 0x60000},
        Copies{"NewerAfterTheBlock",
               {{0x60000, copy_of(1)}, {0x64000, copy_of(2)}},
               R,
               0x4000,
               {0x60000, 0x64000},
               0x64000,
               0x64000},
        Copies{"OlderBeforeTheBlock",
               {{0x60000, copy_of(1)}, {0x5C000, copy_of(0)}},
               R,
               0x4000,
               {0x5C000, 0x60000},
               0x60000,
               0x60000},
        Copies{"EqualFlags",
               {{0x60000, copy_of(1)}, {0x70000, copy_of(1)}},
               R,
               0x4000,
               {0x60000, 0x70000},
               0x60000,
               0x70000},
        Copies{"CounterWrapped",
               {{0x60000, copy_of(0xFF)}, {0x70000, copy_of(0)}},
               R,
               0x4000,
               {0x60000, 0x70000},
               0x70000,
               0x70000},
        Copies{"CounterWrappedTheOtherWay",
               {{0x60000, copy_of(0)}, {0x70000, copy_of(0xFF)}},
               R,
               0x4000,
               {0x60000, 0x70000},
               0x60000,
               0x70000},
        Copies{"OddMultipleBesideASmallBlock",
               {{0x60000, copy_of(1, 0x1000)}, {0x61000, copy_of(2, 0x1000)}},
               R,
               0x1000,
               {0x60000, 0x61000},
               0x61000,
               0x61000},
        Copies{"FirstOfTheRange",
               {{0x60000, copy_of(0)}, {0x20000, copy_of(1)}},
               R,
               0x4000,
               {0x20000, 0x60000},
               0x20000,
               0x20000},
        Copies{"LastOfTheRange",
               {{0x60000, copy_of(0)}, {0xA0000, copy_of(1)}},
               R,
               0x4000,
               {0x60000, 0xA0000},
               0xA0000,
               0xA0000},
        Copies{"BeforeTheRange",
               {{0x60000, copy_of(0)}, {0x1F000, copy_of(1)}},
               R,
               0x4000,
               {0x60000},
               0x60000,
               0x60000},
        Copies{"AfterTheRange",
               {{0x60000, copy_of(0)}, {0xA1000, copy_of(1)}},
               R,
               0x4000,
               {0x60000},
               0x60000,
               0x60000},
        Copies{"NotOnASector",
               {{0x60000, copy_of(0)}, {0x64800, copy_of(1)}},
               R,
               0x4000,
               {0x60000},
               0x60000,
               0x60000},
        Copies{"OverlappingTheBrokenBlock",
               {{0x60000, broken(copy_of(1))}, {0x5C000, copy_of(1, 0x8000)}},
               EnvironmentFormat::None,
               0x10000,
               {},
               std::nullopt,
               std::nullopt},
        Copies{"OfAnotherSize",
               {{0x60000, copy_of(0)}, {0x68000, copy_of(1, 0x2000)}},
               R,
               0x4000,
               {0x60000},
               0x60000,
               0x60000},
        // The board's load reads no data but the checksum's: whatever the copy's data starts with,
        // it is a copy, and the newer one is booted.
        Copies{"LongestName",
               {{0x60000, copy_of(0)}, {0x68000, copy_of(1, 0x4000, LONGEST_NAME + "=1\0"s)}},
               R,
               0x4000,
               {0x60000, 0x68000},
               0x68000,
               0x68000},
        Copies{"NameTooLong",
               {{0x60000, copy_of(0)}, {0x68000, copy_of(1, 0x4000, std::string(300, 'n') + "=1\0"s)}},
               R,
               0x4000,
               {0x60000, 0x68000},
               0x68000,
               0x68000},
        Copies{"DataStartsWithABlank",
               {{0x60000, copy_of(0)}, {0x68000, copy_of(1, 0x4000, " a=1\0"s)}},
               R,
               0x4000,
               {0x60000, 0x68000},
               0x68000,
               0x68000},
        Copies{"DataStartsWithATab",
               {{0x60000, copy_of(1)}, {0x68000, copy_of(2, 0x4000, "\ta=1\0"s)}},
               R,
               0x4000,
               {0x60000, 0x68000},
               0x68000,
               0x68000},
        Copies{"DataStartsWithAComment",
               {{0x60000, copy_of(0)}, {0x68000, copy_of(1, 0x4000, "#a=1\0"s)}},
               R,
               0x4000,
               {0x60000, 0x68000},
               0x68000,
               0x68000},
        Copies{"DataStartsWithEquals",
               {{0x60000, copy_of(0)}, {0x68000, copy_of(1, 0x4000, "=1\0"s)}},
               R,
               0x4000,
               {0x60000, 0x68000},
               0x68000,
               0x68000},
        Copies{"DataStartsWithANul",
               {{0x60000, copy_of(0)}, {0x68000, copy_of(1, 0x4000, "\0a=1\0"s)}},
               R,
               0x4000,
               {0x60000, 0x68000},
               0x68000,
               0x68000},
        Copies{"NameOutsideAscii",
               {{0x60000, copy_of(1)}, {0x68000, copy_of(2, 0x4000, "\xE9t\xE9=1\0"s)}},
               R,
               0x4000,
               {0x60000, 0x68000},
               0x68000,
               0x68000},
        Copies{"NameWithoutEquals",
               {{0x60000, copy_of(1)}, {0x68000, copy_of(2, 0x4000, "bootdelay\0"s)}},
               R,
               0x4000,
               {0x60000, 0x68000},
               0x68000,
               0x68000},
        // A block made for a board of unknown size, after the board saved beside it at its own
        // size: the copy is looked for at every size, and its size is the board's.
        Copies{"SavedBesideABlockForAnySize",
               {{0x60000, for_any_size(0x00)}, {0x40000, copy_of(1, 0x2000)}},
               R,
               0x2000,
               {0x40000, 0x60000},
               0x40000,
               0x40000},
        Copies{"SavedByFwSetenvBesideABlockForAnySize",
               {{0x60000, for_any_size(0xFF)}, {0x40000, copy_of(0x00, 0x2000)}},
               R,
               0x2000,
               {0x40000, 0x60000},
               0x40000,
               0x40000},
        // Holding at every size up to 0x8000 only (as after the board saved inside it), the block
        // gives no size of its own: the copy gives the board's.
        Copies{"BlockHoldingUpTo0x8000",
               {{0x60000, copy_for_any_size(ENTRIES, 0x01, 0x8000)}, {0x40000, copy_of(2, 0x2000)}},
               R,
               0x2000,
               {0x40000, 0x60000},
               0x40000,
               0x40000},
        Copies{"BlockHoldingTwiceBesideACopyAtTheSmaller",
               {{0x60000, holding_twice()}, {0x40000, copy_of(0, 0x2000)}},
               R,
               0x2000,
               {0x40000, 0x60000},
               0x60000,
               0x60000},
        // The block fails at the copy's own size, smaller than any it was made for.
        Copies{
            "BlockForAnySizeAboveTheCopysSize",
            {{0x60000, copy_for_any_size(LONG_ENTRIES, 0x01, 0x10000, 0x800)}, {0x40000, copy_of(0, 0x400)}},
            R,
            0x400,
            {0x40000},
            0x40000,
            0x40000},
        Copies{"BlockBrokenCopyHoldingTwice",
               {{0x60000, broken(copy_of(1))}, {0x40000, holding_twice()}},
               R,
               0x4000,
               {0x40000},
               0x40000,
               0x40000},
        Copies{"BlockBrokenCopyOf0xC000",
               {{0x60000, broken(copy_of(1))}, {0x40000, copy_of(1, 0xC000)}},
               R,
               0xC000,
               {0x40000},
               0x40000,
               0x40000},
        Copies{"CopyEndingAtTheImagesEnd",
               {{0x60000, copy_of(0)}, {0xA0000, copy_of(1)}},
               R,
               0x4000,
               {0x60000, 0xA0000},
               0xA0000,
               0xA0000,
               0xA4000},
        Copies{"CopyCutByTheImagesEnd",
               {{0x60000, copy_of(0)}, {0xA0000, copy_of(1)}},
               R,
               0x4000,
               {0x60000},
               0x60000,
               0x60000,
               0xA3FFF},
        Copies{
            "BlockForAnySizeAlone", {{0x60000, for_any_size(0x01)}}, R, 0x10000, {0x60000}, 0x60000, 0x60000},
        Copies{"BlockBrokenCopyElsewhere",
               {{0x60000, broken(copy_of(1))}, {0x68000, copy_of(0, 0x2000)}},
               R,
               0x2000,
               {0x68000},
               0x68000,
               0x68000},
        Copies{"BlockBrokenTwoElsewhere",
               {{0x60000, broken(copy_of(1))}, {0x68000, copy_of(0, 0x2000)}, {0x70000, copy_of(1)}},
               R,
               0x10000,
               {0x68000, 0x70000},
               std::nullopt,
               std::nullopt},
        Copies{"ThreeCopies",
               {{0x60000, copy_of(1)}, {0x64000, copy_of(1)}, {0x68000, copy_of(2)}},
               R,
               0x4000,
               {0x60000, 0x64000, 0x68000},
               std::nullopt,
               std::nullopt},
        Copies{"SingleFormatHasNoSecondCopy",
               {{0x60000, single_copy(ENTRIES, 0x4000)}, {0x68000, copy_of(2)}},
               EnvironmentFormat::Single,
               0x4000,
               {0x60000},
               0x60000,
               0x60000},
        Copies{"NoChecksumAnywhere",
               {{0x60000, broken(copy_of(1))}},
               EnvironmentFormat::None,
               0x10000,
               {},
               std::nullopt,
               std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The table of checksum sizes against a plain search written here: at every place of the range and
// every size, its stored checksum over the data from the header, where the image has the bytes.
TEST_P(SecondCopy, TheTableAnswersAsAPlainSearchAtEverySize)
{
    const ByteVector image = erased_with(GetParam().copies, GetParam().length);
    const ChecksumTable table(search_range(image));
    const auto plain = [&](std::size_t place, std::size_t size, std::size_t header) {
        if (place + size > image.size()) {
            return false;
        }
        std::uint32_t stored = 0;
        for (std::size_t i = 4; i-- > 0;) {
            stored = (stored << 8) | image[place + i];
        }
        return crc32(std::span(image).subspan(place + header, size - header)) == stored;
    };
    for (std::size_t place = 0x20000; place <= 0xA0000; place += 0x1000) {
        for (std::size_t size = 0x400; size <= 0x10000; size += 0x400) {
            const auto offset = static_cast<std::int64_t>(place);
            const auto bytes = static_cast<std::int64_t>(size);
            ASSERT_EQ(table.sizes_at(offset, 5).holds(bytes), plain(place, size, 5))
                << hex_text(place) << " at " << hex_text(size);
            ASSERT_EQ(table.sizes_at(offset, 4).holds(bytes), place == 0x60000 && plain(place, size, 4))
                << hex_text(place) << " at " << hex_text(size) << " in the single format";
        }
    }
}

// An image that ends inside the block, 0xFF after the boot loader, is no erased block: the board's
// flash holds more than the dump does.
TEST(ErasedBlock, IsNotTakenFromAnImageThatEndsInsideIt)
{
    EXPECT_FALSE(board_of(ByteVector(0x68000, 0xFF)).erased);
    EXPECT_TRUE(board_of(ByteVector(0x70000, 0xFF)).erased);
}

// An image as the packer assembled it, and what keeps the board from booting the new block at
// 0x60000: a checksum that does not hold, other entries, or another valid copy that a rule boots.
struct Assembled {
    const char* name;
    std::vector<Placed> copies;
    // The exact lines, in order; empty where both rules boot the new block with the packed
    // entries.
    std::vector<std::string> problems;
    friend void PrintTo(const Assembled& value, std::ostream* out) { *out << value.name; }
};

class BootCheck : public ::testing::TestWithParam<Assembled> {};

TEST_P(BootCheck, NamesEachReasonTheBoardWouldNotBootTheNewBlock)
{
    const ByteVector image = erased_with(GetParam().copies);
    const ByteVector data(ENTRIES.begin(), ENTRIES.end());
    std::vector<std::string> said;
    for (const BootProblem& problem : boot_problems(search_range(image), ChecksumTable(search_range(image)),
                                                    R, 0x4000, environment_entries(data).entries)) {
        said.push_back(boot_problem_text(problem));
    }
    EXPECT_EQ(said, GetParam().problems);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootCheck,
    ::testing::Values(
        Assembled{"OneCopy", {{0x60000, copy_of(1)}}, {}},
        Assembled{"OtherCopyObsolete", {{0x60000, copy_of(1)}, {0x64000, copy_of(0)}}, {}},
        Assembled{
            "OtherCopyNewer",
            {{0x60000, copy_of(1)}, {0x64000, copy_of(2)}},
            {"the board would boot the environment copy at 0x64000 (flag 0x02 against 0x01 at 0x60000)"}},
        Assembled{
            "OtherCopyWithTheSameFlag",
            {{0x60000, copy_of(1)}, {0x64000, copy_of(1)}},
            {"boot loaders up to 2015.04 would boot the environment copy at 0x64000 (flag 0x01 against 0x01 at "
             "0x60000)"}},
        Assembled{
            "OtherCopyAfterTheCounterWrapped",
            {{0x60000, copy_of(0xFF)}, {0x64000, copy_of(0)}},
            {"the board would boot the environment copy at 0x64000 (flag 0x00 against 0xFF at 0x60000)"}},
        Assembled{
            "BlockAfterTheCounterWrapped",
            {{0x60000, copy_of(0)}, {0x64000, copy_of(0xFF)}},
            {"boot loaders up to 2015.04 would boot the environment copy at 0x64000 (flag 0xFF against 0x00 at "
             "0x60000)"}},
        Assembled{"ChecksumThatDoesNotHold",
                  {{0x60000, broken(copy_of(1))}},
                  {"the new environment at 0x60000 does not hold its checksum over 0x4000 bytes"}},
        Assembled{"OtherEntries",
                  {{0x60000, copy_of(1, 0x4000, "bootdelay=0\0"s)}},
                  {"the new environment at 0x60000 does not hold the packed entries"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The cut reads the bytes the copy search looks at once, however many places and sizes it tries:
// here a broken block, so that every size is tried at every place.
TEST(SecondCopy, TheCutReadsTheSearchRangeOnce)
{
    // The parameterized cases run under the suite name Cases/SecondCopy, so this plain TEST does
    // not mix with them, and it does not use their fixture.
    MemoryFileSystem files("spi.bin");
    files.file("spi.bin") = erased_with({{0x60000, broken(copy_of(1))}});
    ASSERT_TRUE(extract_environment(files).status.ok());
    // The first place is 0x20000 and the last 0xA0000, from where the largest size, 0x10000,
    // carries the range on to 0xB0000. That makes 0x90000 bytes, with the block at 0x60000 among
    // them, so a separate read for the block or for a single place would raise the count and fail
    // here.
    EXPECT_EQ(files.bytes_read["spi.bin"], 0xB0000 - 0x20000);
}

}  // namespace
}  // namespace tessolan::testing
