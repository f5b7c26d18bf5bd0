// The packer's regions as plain functions: which parts keep their region, what a packed region
// holds, and the exact report lines.

#include "memory_file_system.hpp"

#include "pack/boot_loader_region.hpp"
#include "board/crc32.hpp"
#include "pack/environment_region.hpp"
#include "pack/loader_region.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace tessolan::testing {
namespace {

// The size is stated separately from the bytes because a Part can carry a size without its
// content: the tests further down pass sizes with empty bytes to reach checks that look at the
// size alone. Here both come from the same buffer, so they agree.
Part part_of(const Bytes& bytes) { return {EntryKind::File, static_cast<std::int64_t>(bytes.size()), bytes}; }

TEST(Crc32, IsTheCommonOne)
{
    // These nine digits are the customary check string for CRC algorithms, and 0xCBF43926 is the
    // result for the CRC-32 used by zlib and Ethernet. A variant with another polynomial, bit
    // order, start value or final inversion gives a different number, so this one value pins them
    // all.
    EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926U);
    // With no input, the all-ones start value and the final inversion cancel out, which leaves 0.
    EXPECT_EQ(crc32({}), 0U);
}

// The CRC-32 of the data of an environment of `size` bytes, stored at its start.
void store_checksum(Bytes& block, std::size_t size)
{
    // The sum starts at byte 5, after the four checksum bytes and the flag byte at 4, so changing
    // the flag does not invalidate it. It runs to the end of the environment, zero fill included,
    // which ties a checksum to one size. A `size` below 5 would wrap the length around.
    const std::uint32_t checksum = crc32(std::span(block).subspan(5, size - 5));
    for (std::size_t i = 0; i < 4; ++i) {
        // Lowest byte first: a checksum of 0xCBF43926 is stored as 26 39 F4 CB. checksum_text
        // reads the bytes back in the opposite order, so the two must change together.
        block[i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    }
}

// A block as the boot loader keeps it: checksum, flag byte, the entries, zeros up to `size`,
// then bytes that are not the environment (all 0xA5, as in a block used for something else).
Bytes block_of(std::string_view entries, std::uint8_t flag = 0x01, std::size_t size = 0x10000)
{
    // The block is 0x10000 bytes long whatever `size` says, because that is the span the
    // environment region takes in the image. With a size of 0x400, the 0xA5 bytes from 0x400 on
    // let a comparison of whole blocks show whether the packer wrote past the environment.
    Bytes block(0x10000, 0xA5);
    std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size), 0);
    block[4] = flag;
    // The caller supplies the NUL after each entry and the closing NUL. Nothing here checks the
    // length: the entries must fit in size - 5 bytes, or they run into the bytes that are meant to
    // lie outside the environment.
    std::copy(entries.begin(), entries.end(), block.begin() + 5);
    // This has to come last, since the sum covers the entries and the zeros after them.
    store_checksum(block, size);
    return block;
}

// "0x49FE86F7": the checksum stored at the start of `block`, as the packed line gives it.
std::string checksum_text(const Bytes& block)
{
    std::array<char, 11> checksum{};
    // Byte 3 is printed first because the checksum is stored lowest byte first. The buffer of 11
    // holds "0x", eight digits and the terminating NUL exactly.
    std::snprintf(checksum.data(), checksum.size(), "0x%02X%02X%02X%02X", block[3], block[2], block[1], block[0]);
    return checksum.data();
}

// An image that holds `block` at 0x60000, with erased flash around it.
Bytes image_with(const Bytes& block)
{
    // The image ends at 0x70000, so a block of 0x10000 bytes copied to 0x60000 reaches exactly its
    // end. A longer block would be written past the vector.
    Bytes image(0x70000, 0xFF);
    std::copy(block.begin(), block.end(), image.begin() + 0x60000);
    return image;
}

// env_uboot packed over `block` at the size its checksum gives.
Region region_of(const Bytes& block, const Part& text)
{
    // The block is handed over twice, once inside an image for board_of to examine and once on its
    // own as the region to pack over. Both must be the same bytes, or the text would be packed at
    // a size found in some other environment.
    return environment_region(board_of(image_with(block)), block, text).region;
}

// The length of 9 is given because the literal holds NULs: without it the view would stop after
// "a=1". The count is 3 + 1 for each of the two entries and 1 for the closing NUL. The flag 0x07
// differs from block_of's default, so a packer that wrote a fixed flag of 0x01 would fail the
// comparisons.
const Bytes BASE_BLOCK = block_of(std::string_view("a=1\0b=2\0\0", 9), 0x07);

TEST(EnvironmentRegion, TextThatTessolanWouldExtractKeepsTheBlock)
{
    // Each entry on its own line, ended by a single LF, is the plain form of this environment, so
    // the report holds no note about line ends or empty lines before "unchanged".
    const Region region = region_of(BASE_BLOCK, part_of(bytes_of("a=1\nb=2\n")));
    EXPECT_EQ(region.outcome, Region::Outcome::Kept);
    EXPECT_EQ(region.report, std::vector<std::string>{" env_uboot unchanged"});
    EXPECT_TRUE(board_of(image_with(BASE_BLOCK)).first);
}

// A base environment of each size, with bytes that are not the environment after it.
class SmallEnvironment : public ::testing::TestWithParam<std::size_t> {};

// Three texts go over the same base: one with real edits, one that differs in its line ends and an
// empty line, and one that is a byte too long. The room is size - 5 because of the checksum and
// the flag byte, for example 0x3FB in an environment of 0x400.
TEST_P(SmallEnvironment, IsPackedAtItsSizeAndKeepsWhatFollows)
{
    using namespace std::string_literals;
    const std::size_t size = GetParam();
    const std::string room = hex(size - 5);
    const Bytes base = block_of("bootdelay=3\0bootcmd=boot\0serverip=10.0.0.1\0\0"s, 0x07, size);

    const Region edited = region_of(base, part_of(bytes_of("bootdelay=0\nbootcmd=boot\nipaddr=10.0.0.2\n")));
    ASSERT_EQ(edited.outcome, Region::Outcome::Packed);
    const Bytes expected = block_of("bootdelay=0\0bootcmd=boot\0ipaddr=10.0.0.2\0\0"s, 0x07, size);
    // The comparison takes in the whole 0x10000 bytes, so it checks the kept flag, the new
    // checksum, the zeros where the old entries were longer, and the 0xA5 bytes after the
    // environment.
    EXPECT_EQ(edited.bytes, expected);
    // Changes are listed by kind, with changed before added before removed; bootcmd is the same on
    // both sides and is not named. The 0x2A bytes are 12 + 13 + 16 for the three entries with
    // their NULs, and 1 for the closing NUL, 42 in all.
    EXPECT_EQ(edited.report, (std::vector<std::string>{" env_uboot: changed bootdelay", " env_uboot: added ipaddr",
                                                       " env_uboot: removed serverip",
                                                       " env_uboot packed: 3 entries in 0x2A of " + room +
                                                           " bytes, checksum " + checksum_text(expected)}));

    // The file differs from the plain form in each line end and has an extra empty line, yet it
    // yields the entries the base already holds. The notes are still reported, but the outcome is
    // Kept and not a repack.
    const Region resaved = region_of(base, part_of(bytes_of("bootdelay=3\r\nbootcmd=boot\r\n\r\nserverip=10.0.0.1\r\n")));
    EXPECT_EQ(resaved.outcome, Region::Outcome::Kept) << "the same entries keep every byte";
    EXPECT_EQ(resaved.report, (std::vector<std::string>{
                                  " env_uboot: CR before each LF dropped (Windows line ends)",
                                  " env_uboot: 1 empty line skipped (an empty entry would end the environment)",
                                  " env_uboot unchanged"}));

    // "a=" and size - 8 letters make size - 6 bytes; the entry's NUL and the closing NUL bring
    // that to size - 4, one more than the room of size - 5. At 0x400 that is 0x3FC against 0x3FB.
    const Region too_big = region_of(base, part_of(bytes_of("a=" + std::string(size - 8, 'v') + "\n")));
    EXPECT_EQ(too_big.report, std::vector<std::string>{" env_uboot not packed: the entries take " + hex(size - 4) +
                                                       " bytes, 0x1 more than the " + room + " there is room for"});
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must differ
// within a suite; a size in hex such as 0x400 meets both.
INSTANTIATE_TEST_SUITE_P(Sizes, SmallEnvironment, ::testing::Values(0x400U, 0x2000U, 0x3C00U, 0x4000U, 0x10000U),
                         [](const auto& info) { return hex(info.param); });

TEST(EnvironmentRegion, ABaseWhoseChecksumHoldsNowhereGetsNoChangeLines)
{
    using namespace std::string_literals;
    Bytes base = block_of("a=1\0b=2\0\0"s, 0x07);
    // One flipped bit in the stored checksum is enough: the entries and the flag stay readable,
    // but the sum no longer matches. What is tested is therefore that the checksum decides, not
    // whether the entries look sensible.
    base[0] ^= 0x01;
    const Region region = region_of(base, part_of(bytes_of("a=2\n")));
    ASSERT_EQ(region.outcome, Region::Outcome::Packed);
    // The size is asserted before report[0] is read, so an empty report ends the test instead of
    // indexing past the vector.
    ASSERT_EQ(region.report.size(), 1U) << "the board does not use that environment: no comparison with it";
    // With no size confirmed by a checksum, the packer uses the full 0x10000, hence the room of
    // 0xFFFB. "a=2" with its NUL and the closing NUL takes 5 bytes. The line is matched by its
    // beginning because the checksum follows it; the bytes are compared below.
    EXPECT_TRUE(region.report[0].starts_with(" env_uboot packed: 1 entry in 0x5 of 0xFFFB bytes")) << region.report[0];
    EXPECT_EQ(region.bytes, block_of("a=2\0\0"s, 0x07));
}

TEST(EnvironmentRegion, AbsentKeepsTheBlock)
{
    // A value-initialised Part stands for a file that is not there. That is a different case from
    // a file of size 0, which is refused.
    const Region region = region_of(BASE_BLOCK, {});
    EXPECT_EQ(region.outcome, Region::Outcome::Kept);
    EXPECT_EQ(region.report, std::vector<std::string>{" env_uboot absent, region kept from spi.bin"});
}

// One row of the tables below. `report` leaves out the closing "packed" line, because
// expect_packed_or_refused works that out from `entries` and appends it; a row that is refused or
// kept lists its lines in full.
struct Text {
    const char* name;
    std::string text;
    std::string entries;  // the data the new block must hold; empty: the text fails, or keeps the
                          // block when the last line says it is unchanged
    std::vector<std::string> report;
    // GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, a
    // failing case would be shown as a dump of the struct's raw bytes.
    friend void PrintTo(const Text& value, std::ostream* out) { *out << value.name; }
};

class PackedText : public ::testing::TestWithParam<Text> {};

// The line that closes a packed environment's report, for the block that holds `entries`.
std::string packed_line(const std::string& entries)
{
    // Each entry ends with a NUL and one more closes the environment, so the NULs less one give
    // the number of entries: "a=2\0b=2\0\0" has three NULs and two entries.
    const auto count = std::count(entries.begin(), entries.end(), '\0') - 1;
    // The size counts the closing NUL, so the same two entries are reported as 0x9 bytes. The
    // checksum comes from a block built afresh by block_of, not from the packer's output, which
    // keeps the expected line independent of the code under test.
    return " env_uboot packed: " + std::to_string(count) + (count == 1 ? " entry" : " entries") + " in " +
           hex(entries.size()) + " of 0xFFFB bytes, checksum " + checksum_text(block_of(entries, 0x07));
}

// `text` as env_uboot over `base`: refused or kept with the case's lines, or packed into the case's
// entries.
void expect_packed_or_refused(const Bytes& base, const Text& text)
{
    const Region region = region_of(base, part_of(bytes_of(text.text)));
    if (text.entries.empty()) {
        // Refused and kept rows both have empty `entries`, so the last expected line tells them
        // apart. A new row for a kept block must therefore end with exactly this text, or the test
        // will expect Failed.
        const bool kept = !text.report.empty() && text.report.back() == " env_uboot unchanged";
        EXPECT_EQ(region.outcome, kept ? Region::Outcome::Kept : Region::Outcome::Failed);
        EXPECT_EQ(region.report, text.report);
        return;
    }
    ASSERT_EQ(region.outcome, Region::Outcome::Packed);
    // The notes come first and the packed line closes the report, so the derived line is appended
    // to a copy of the row's own.
    auto report = text.report;
    report.push_back(packed_line(text.entries));
    EXPECT_EQ(region.report, report);
    EXPECT_EQ(region.bytes, block_of(text.entries, 0x07)) << "the flag byte is kept, the rest made anew";
    // The result is put back into an image and through board_of, which must accept it the way it
    // accepts BASE_BLOCK in the test above. This shows that a packed image can serve as the base
    // of another round.
    EXPECT_TRUE(board_of(image_with(region.bytes)).first);
}

TEST_P(PackedText, IsPackedOrRefusedWithItsLines) { expect_packed_or_refused(BASE_BLOCK, GetParam()); }

using namespace std::string_literals;

// Expected entries need the s suffix, since a plain literal would end at its first NUL. CRs are
// dropped when each LF has one before it; if "a=1\r\nb=3\n" mixes both kinds, the CRs stay in the
// values. Changes are judged by what the board reads, not by the bytes: "\ta=1" is unchanged,
// while "a=" counts as removing a. At the limit, 2 + 0xFFF7 + 1 + 1 bytes make exactly 0xFFFB.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackedText,
    ::testing::Values(
        Text{"EditedEntry", "a=2\nb=2\n", "a=2\0b=2\0\0"s, {" env_uboot: changed a"}},
        Text{"LastLineWithoutLineFeed", "a=1\nb=3", "a=1\0b=3\0\0"s, {" env_uboot: changed b"}},
        Text{"WindowsLineEnds", "a=1\r\nb=3\r\n", "a=1\0b=3\0\0"s,
             {" env_uboot: CR before each LF dropped (Windows line ends)", " env_uboot: changed b"}},
        Text{"ValueEndingWithCrInAUnixFile", "a=1\r\nb=3\n", "a=1\r\0b=3\0\0"s,
             {" env_uboot: 1 line ends with CR LF and 1 with LF alone: each CR kept in its entry",
              " env_uboot: changed a, b"}},
        Text{"ValueEndingWithCrInAWindowsFile", "a=1\r\r\nb=3\r\n", "a=1\r\0b=3\0\0"s,
             {" env_uboot: CR before each LF dropped (Windows line ends)",
              " env_uboot: line 1 holds a CR that no LF follows, kept in its entry", " env_uboot: changed a, b"}},
        Text{"CrEndingTheLastLineWithoutLf", "a=1\nb=3\r", "a=1\0b=3\r\0\0"s, {" env_uboot: changed b"}},
        Text{"CarriageReturnInsideAValueStays", "a=1\rx\nb=3\n", "a=1\rx\0b=3\0\0"s,
             {" env_uboot: line 1 holds a CR that no LF follows, kept in its entry", " env_uboot: changed a, b"}},
        Text{"OldMacLineEndsMakeOneEntry", "a=1\rb=3\r", "a=1\rb=3\r\0\0"s,
             {" env_uboot: line 1 holds a CR that no LF follows, kept in its entry", " env_uboot: changed a",
              " env_uboot: removed b"}},
        Text{"ByteOrderMark", "\xEF\xBB\xBF" "a=1\nb=3\n", "a=1\0b=3\0\0"s,
             {" env_uboot: UTF-8 byte-order mark at the start dropped", " env_uboot: changed b"}},
        Text{"ByteOrderMarkInTheMiddle", "a=1\n\xEF\xBB\xBF" "b=3\n", "a=1\0\xEF\xBB\xBF" "b=3\0\0"s,
             {" env_uboot: line 2: the name \"???b\" holds bytes outside printable ASCII", " env_uboot: added ???b",
              " env_uboot: removed b"}},
        Text{"EmptyLines", "\na=1\n\n\nb=3\n", "a=1\0b=3\0\0"s,
             {" env_uboot: 3 empty lines skipped (an empty entry would end the environment)", " env_uboot: changed b"}},
        Text{"EmptyFile", "", "", {" env_uboot not packed: the file is empty (delete it to keep the region from spi.bin)"}},
        Text{"OnlyAByteOrderMarkAndEmptyLines", "\xEF\xBB\xBF\r\n\r\n", "",
             {" env_uboot: UTF-8 byte-order mark at the start dropped",
              " env_uboot: CR before each LF dropped (Windows line ends)",
              " env_uboot: 2 empty lines skipped (an empty entry would end the environment)",
              " env_uboot not packed: no entry (the board would start without bootcmd)"}},
        Text{"ValueWithEqualsAndHighBytes", "bootargs=a=b \xC3\xA9\n", "bootargs=a=b \xC3\xA9\0\0"s,
             {" env_uboot: added bootargs", " env_uboot: removed a, b"}},
        Text{"ValuesEndingWithASpaceOrATab", "a=1 \nb=\t\n", "a=1 \0b=\t\0\0"s,
             {" env_uboot: line 1 ends with a space or tab, kept as part of the value",
              " env_uboot: line 2 ends with a space or tab, kept as part of the value", " env_uboot: changed a, b"}},
        Text{"SameEntriesResaved", "\xEF\xBB\xBF" "a=1\r\n\r\nb=2\r\n", "",
             {" env_uboot: UTF-8 byte-order mark at the start dropped",
              " env_uboot: CR before each LF dropped (Windows line ends)",
              " env_uboot: 1 empty line skipped (an empty entry would end the environment)", " env_uboot unchanged"}},
        Text{"LineWithoutEquals", "a=1\nbootdelay\nc=3\n", "", {" env_uboot not packed: line 2 has no \"=\""}},
        Text{"EmptyName", "=1\n", "",
             {" env_uboot not packed: line 1 has an empty name, which makes the board drop the whole environment"}},
        Text{"EmptyNameAfterABlank", " =x\n", "",
             {" env_uboot not packed: line 1 has an empty name, which makes the board drop the whole environment"}},
        Text{"EqualsAlone", "a=1\n=\n", "", {" env_uboot not packed: line 2 has an empty name before \"=\""}},
        Text{"BlankBeforeAName", " a=5\nb=2\n", " a=5\0b=2\0\0"s,
             {" env_uboot: line 1 starts with a blank, which the board skips (it reads a)", " env_uboot: changed a"}},
        Text{"BlankBeforeANameTheBoardReadsAsBefore", "\ta=1\nb=2\n", "",
             {" env_uboot: line 1 starts with a blank, which the board skips (it reads a)", " env_uboot unchanged"}},
        Text{"NameSetTwiceOnceTheBlankIsGone", "a=1\n a=2\nb=2\n", "",
             {" env_uboot: line 2 starts with a blank, which the board skips (it reads a)",
              " env_uboot not packed: line 2 sets \"a\" again, first set on line 1"}},
        Text{"CommentTheBoardDrops", "#saved=today\na=1\nb=2\n", "",
             {" env_uboot: line 1 begins with #, which the board reads as a comment and drops", " env_uboot unchanged"}},
        Text{"CommentedOutEntry", "  #a=1\nb=2\n", "  #a=1\0b=2\0\0"s,
             {" env_uboot: line 1 begins with #, which the board reads as a comment and drops", " env_uboot: removed a"}},
        Text{"CommentWithoutEquals", "# saved from the board\na=3\nb=2\n", "a=3\0b=2\0\0"s,
             {" env_uboot: line 1 begins with #, which the board reads as a comment and drops", " env_uboot: changed a"}},
        Text{"CommentsAlone", "#a=1\n#b\n", "",
             {" env_uboot: line 1 begins with #, which the board reads as a comment and drops",
              " env_uboot: line 2 begins with #, which the board reads as a comment and drops",
              " env_uboot not packed: no entry (the board would start without bootcmd)"}},
        Text{"EmptyValue", "a=\nb=2\n", "a=\0b=2\0\0"s,
             {" env_uboot: line 1 sets a to nothing, which the board reads as removing it", " env_uboot: removed a"}},
        Text{"EmptyValueOfANameSpiBinLacks", "a=1\nb=2\nc=\n", "",
             {" env_uboot: line 3 sets c to nothing, which the board reads as removing it", " env_uboot unchanged"}},
        Text{"Backslash", "a=c:\\d\nb=2\n", "a=c:\\d\0b=2\0\0"s,
             {" env_uboot: line 1 holds a backslash, which the board drops unless it is doubled (\\\\)",
              " env_uboot: changed a"}},
        Text{"DoubledBackslashTheBoardReadsAsOne", "a=\\\\1\nb=2\n", "a=\\\\1\0b=2\0\0"s,
             {" env_uboot: line 1 holds a backslash, which the board drops unless it is doubled (\\\\)",
              " env_uboot: changed a"}},
        Text{"EscapedValueTheBoardReadsAsBefore", "a=\\1\nb=2\n", "",
             {" env_uboot: line 1 holds a backslash, which the board drops unless it is doubled (\\\\)",
              " env_uboot unchanged"}},
        Text{"CrAloneInAFileWithMixedLineEnds", "a=1\r\n\r\nb=3\n", "a=1\r\0b=3\0\0"s,
             {" env_uboot: 2 lines end with CR LF and 1 with LF alone: each CR kept in its entry",
              " env_uboot: 1 empty line skipped (an empty entry would end the environment)", " env_uboot: changed a, b"}},
        Text{"BlanksAlone", "a=1\n \t \nb=3\n", "a=1\0b=3\0\0"s,
             {" env_uboot: 1 empty line skipped (an empty entry would end the environment)", " env_uboot: changed b"}},
        Text{"OnlyAByteOrderMark", "\xEF\xBB\xBF", "",
             {" env_uboot: UTF-8 byte-order mark at the start dropped",
              " env_uboot not packed: no entry (the board would start without bootcmd)"}},
        Text{"CrEndingTheLastLineOfAWindowsFile", "a=1\r\nb=3\r", "a=1\0b=3\r\0\0"s,
             {" env_uboot: CR before each LF dropped (Windows line ends)", " env_uboot: changed b"}},
        Text{"CrJustBeforeTheLastByte", "a=1\nb=\rx", "a=1\0b=\rx\0\0"s,
             {" env_uboot: line 2 holds a CR that no LF follows, kept in its entry", " env_uboot: changed b"}},
        Text{"NulByte", "a=1\nb=\0x\n"s, "", {" env_uboot not packed: line 2 holds a NUL byte"}},
        Text{"NameSetTwice", "a=1\nb=2\n\na=3\n", "",
             {" env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot not packed: line 4 sets \"a\" again, first set on line 1"}},
        Text{"EveryErrorIsSaid", "x\n=y\n", "",
             {" env_uboot not packed: line 1 has no \"=\"",
              " env_uboot not packed: line 2 has an empty name, which makes the board drop the whole environment"}},
        Text{"EntriesThatJustFit", "a=" + std::string(0xFFFB - 4, 'v') + "\n", "a=" + std::string(0xFFFB - 4, 'v') + "\0\0"s,
             {" env_uboot: changed a", " env_uboot: removed b"}},
        Text{"EntriesOneByteTooMany", "a=" + std::string(0xFFFB - 3, 'v') + "\n", "",
             {" env_uboot not packed: the entries take 0xFFFC bytes, 0x1 more than the 0xFFFB there is room for"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first ten errors are written out and the other 15 are counted in one line, which makes 11.
// The size error stands outside that limit, so a long list of other errors cannot hide it.
TEST(PackedText, ManyErrorsAreCutShortButTheSizeIsAlwaysSaid)
{
    std::string text;
    for (int i = 0; i < 25; ++i) {
        text += "junk\n";
    }
    Region region = region_of(BASE_BLOCK, part_of(bytes_of(text)));
    ASSERT_EQ(region.report.size(), 11U);
    EXPECT_EQ(region.report.back(), " env_uboot not packed: 15 more errors");

    // The 25 lines without "=" do not count towards the size. The last line alone takes 2 + 0xFFFB
    // + 1 + 1 = 0xFFFF bytes, which is 0x4 more than the room.
    region = region_of(BASE_BLOCK, part_of(bytes_of(text + "a=" + std::string(0xFFFB, 'v') + "\n")));
    ASSERT_EQ(region.report.size(), 12U);
    EXPECT_EQ(region.report[10], " env_uboot not packed: 15 more errors");
    EXPECT_EQ(region.report[11],
              " env_uboot not packed: the entries take 0xFFFF bytes, 0x4 more than the 0xFFFB there is room for");
}

TEST(PackedText, NotesOfOneKindAndNamesOfAChangeAreCutShort)
{
    std::string text;
    std::vector<std::string> report;
    for (int i = 1; i <= 12; ++i) {
        // Each line earns two notes, one for the CR inside its value and one for the space at its
        // end. Twelve lines put both kinds two over the limit of ten, and the twelve new names do
        // the same for the "added" line.
        text += "v" + std::to_string(i) + "=\r. \n";
    }
    for (int i = 1; i <= 10; ++i) {
        report.push_back(" env_uboot: line " + std::to_string(i) + " holds a CR that no LF follows, kept in its entry");
    }
    // The limit applies to each kind of note separately, and notes are grouped by kind, not by
    // line: all those about the CR come before the first one about a space.
    report.emplace_back(" env_uboot: 2 more lines hold a CR that no LF follows, kept in their entries");
    for (int i = 1; i <= 10; ++i) {
        report.push_back(" env_uboot: line " + std::to_string(i) + " ends with a space or tab, kept as part of the value");
    }
    report.emplace_back(" env_uboot: 2 more lines end with a space or tab, kept as part of their values");
    report.emplace_back(" env_uboot: added v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, and 2 more");
    report.emplace_back(" env_uboot: removed a, b");

    Region region = region_of(BASE_BLOCK, part_of(bytes_of(text)));
    ASSERT_EQ(region.outcome, Region::Outcome::Packed);
    // The packed line, with its checksum, is not what this test is about and is taken off. The
    // assertion above guards this step: a refused text would have no such line to remove.
    region.report.pop_back();
    EXPECT_EQ(region.report, report);
}

TEST(PackedText, TextTooLargeToReadIsRefusedUnread)
{
    // The part states a size one byte over the limit but carries no bytes, so the refusal can rest
    // on the size alone. The limit has to be tested before the content, or this part would be
    // taken for an empty file.
    const Region region = region_of(BASE_BLOCK, {EntryKind::File, ENV_TEXT_LIMIT + 1, {}});
    EXPECT_EQ(region.outcome, Region::Outcome::Failed);
    EXPECT_EQ(region.report,
              std::vector<std::string>{" env_uboot not packed: 0x1000001 bytes, far more than the 0xFFFB an environment holds"});
}

TEST(EnvironmentRegion, WhatIsNotAFileIsRefusedNamingWhatItIs)
{
    // The additional pair of braces is for the C array inside std::array; without it the nested
    // pairs would not initialise.
    const std::array<std::pair<EntryKind, std::string>, 4> cases = {{{EntryKind::Directory, "is a directory"},
                                                                     {EntryKind::DanglingLink, "is a dangling link"},
                                                                     {EntryKind::Device, "is a device"},
                                                                     {EntryKind::Other, "is not a regular file"}}};
    for (const auto& [kind, what] : cases) {
        // The size is 0 in each case, yet the report names the kind and does not call the file
        // empty, so the kind has to be tested before the size.
        const Region region = region_of(BASE_BLOCK, {kind, 0, {}});
        EXPECT_EQ(region.outcome, Region::Outcome::Failed);
        EXPECT_EQ(region.report, std::vector<std::string>{" env_uboot not packed: " + what});
    }
}

// A base whose "script" holds line feeds, an empty line among them; tessolan writes it as the
// lines 2 to 5 of "a=1\nscript=echo hi\nsetenv bootargs console\n\nboot\nb=2\n".
const std::string SCRIPT = "script=echo hi\nsetenv bootargs console\n\nboot";
// The s suffix keeps the NULs in the pieces around SCRIPT. Constants in one file are initialised
// in the order they are written, so SCRIPT has to stay above this line.
const Bytes SCRIPT_BLOCK = block_of("a=1\0"s + SCRIPT + "\0b=2\0\0"s, 0x07);

class MultiLineValue : public ::testing::TestWithParam<Text> {};

// The texts are the same sort as in PackedText, but the base now holds an entry that spans lines.
// The packer can recognise such lines as one entry only by comparing them with the base, which is
// why the base must be passed along with the text.
TEST_P(MultiLineValue, JoinsBackOnlyWhenItsLinesStandUnchanged) { expect_packed_or_refused(SCRIPT_BLOCK, GetParam()); }

// The line numbers hold for a text with one line before the script. Rows that move it or repeat it
// spell out their own numbers.
const std::string JOINED = " env_uboot: lines 2 to 5 kept as one entry, \"script\", whose value holds line feeds";
// The common end of the refusal; each row puts the line number before it. The 4 lines come from
// the three line feeds in SCRIPT, the empty line included.
const std::string EDITED = "\"script\", a value with line feeds, which cannot be edited as text (restore its 4 "
                           "lines, then use fw_setenv on spi-new.bin)";

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiLineValue,
    ::testing::Values(
        Text{"UnchangedWithAnEditElsewhere", "a=5\n" + SCRIPT + "\nb=2\n", "a=5\0"s + SCRIPT + "\0b=2\0\0"s,
             {JOINED, " env_uboot: changed a"}},
        Text{"SavedWithWindowsLineEnds", "a=5\r\nscript=echo hi\r\nsetenv bootargs console\r\n\r\nboot\r\nb=2\r\n",
             "a=5\0"s + SCRIPT + "\0b=2\0\0"s,
             {" env_uboot: CR before each LF dropped (Windows line ends)", JOINED, " env_uboot: changed a"}},
        Text{"MovedWhole", "b=2\na=1\n" + SCRIPT + "\n", "b=2\0a=1\0"s + SCRIPT + "\0\0"s,
             {" env_uboot: lines 3 to 6 kept as one entry, \"script\", whose value holds line feeds",
              " env_uboot: the same entries in another order"}},
        Text{"RemovedWhole", "a=1\nb=2\n", "a=1\0b=2\0\0"s, {" env_uboot: removed script"}},
        Text{"FirstLineEdited", "a=1\nscript=echo ho\nsetenv bootargs console\n\nboot\nb=2\n", "",
             {" env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot not packed: line 2 edits " + EDITED}},
        Text{"ReplacedByOneLine", "a=1\nscript=boot\nb=2\n", "", {" env_uboot not packed: line 2 edits " + EDITED}},
        Text{"InnerLineEdited", "a=1\nscript=echo hi\nsetenv bootargs tty\n\nboot\nb=2\n", "",
             {" env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot not packed: line 2 edits " + EDITED, " env_uboot not packed: line 3 has no \"=\""}},
        Text{"FirstLineRemoved", "a=1\nsetenv bootargs console\n\nboot\nb=2\n", "",
             {" env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot not packed: line 2 edits " + EDITED}},
        Text{"LastLineRemoved", "a=1\nscript=echo hi\nsetenv bootargs console\n\nb=2\n", "",
             {" env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot not packed: line 2 edits " + EDITED}},
        Text{"CopiedTwice", "a=1\n" + SCRIPT + "\n" + SCRIPT + "\nb=2\n", "",
             {JOINED, " env_uboot: lines 6 to 9 kept as one entry, \"script\", whose value holds line feeds",
              " env_uboot not packed: line 6 sets \"script\" again, first set on line 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts over bases of their own: values that end with a LF, that hold CR LF, whose later line is
// another entry, and a name spi.bin sets twice.
struct OverBase {
    std::string base;  // the entries, each ended by NUL, and the closing NUL
    Text text;
    friend void PrintTo(const OverBase& value, std::ostream* out) { *out << value.text.name; }
};

class TextOverItsBase : public ::testing::TestWithParam<OverBase> {};

TEST_P(TextOverItsBase, IsPackedOrRefusedWithItsLines)
{
    // The base takes block_of's full size and the flag 0x07, because packed_line and
    // expect_packed_or_refused assume both for the result.
    expect_packed_or_refused(block_of(GetParam().base, 0x07), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextOverItsBase,
    ::testing::Values(
        OverBase{"a=1\0s=x\n\n\0\0"s,
                 Text{"ValueEndingWithLineFeedsKeepsThem", "a=2\ns=x\n\n\n", "a=2\0s=x\n\n\0\0"s,
                      {" env_uboot: lines 2 to 4 kept as one entry, \"s\", whose value holds line feeds",
                       " env_uboot: changed a"}}},
        OverBase{"a=1\0s=x\n\0\0"s,
                 Text{"EmptyLastLineOfAValueRemoved", "a=2\ns=x\nb=1\n", "",
                      {" env_uboot not packed: line 2 edits \"s\", a value with line feeds, which cannot be edited as "
                       "text (restore its 2 lines, then use fw_setenv on spi-new.bin)"}}},
        OverBase{"a=1\0script=echo a\r\necho b\0\0"s,
                 Text{"CrLfInAValueResavedWithWindowsLineEnds", "a=1\r\nscript=echo a\r\necho b\r\n", "",
                      {" env_uboot: CR before each LF dropped (Windows line ends)",
                       " env_uboot: lines 2 to 3 kept as one entry, \"script\", whose value holds line feeds",
                       " env_uboot unchanged"}}},
        OverBase{"a=1\0script=echo a\r\necho b\0\0"s,
                 Text{"CrLfInAValueKeptWithAnEditElsewhere", "a=2\r\nscript=echo a\r\r\necho b\r\n",
                      "a=2\0script=echo a\r\necho b\0\0"s,
                      {" env_uboot: CR before each LF dropped (Windows line ends)",
                       " env_uboot: line 2 holds a CR that no LF follows, kept in its entry",
                       " env_uboot: lines 2 to 3 kept as one entry, \"script\", whose value holds line feeds",
                       " env_uboot: changed a"}}},
        OverBase{"a=1\0script=echo a\r\necho b\0\0"s,
                 Text{"CrLfInAValueEdited", "a=1\r\nscript=echo A\r\necho b\r\n", "",
                      {" env_uboot: CR before each LF dropped (Windows line ends)",
                       " env_uboot not packed: line 2 edits \"script\", a value with line feeds, which cannot be "
                       "edited as text (restore its 2 lines, then use fw_setenv on spi-new.bin)"}}},
        OverBase{"s=echo\nb=2\0b=2\0\0"s,
                 Text{"LaterLineOfAValueThatIsAnotherEntry", "b=2\ns=echo\nb=2\n", "b=2\0s=echo\nb=2\0\0"s,
                      {" env_uboot: lines 2 to 3 kept as one entry, \"s\", whose value holds line feeds",
                       " env_uboot: the same entries in another order"}}},
        OverBase{"a=1\0a=2\0b=1\0\0"s,
                 Text{"NameSpiBinSetsTwiceComparedWithItsLastValue", "a=2\nb=2\n", "a=2\0b=2\0\0"s,
                      {" env_uboot: changed b"}}},
        OverBase{"a=1\0a=2\0b=1\0\0"s,
                 Text{"NameSpiBinSetsTwiceGoneWithTheSameVariables", "a=2\nb=1\n", "",
                      {" env_uboot unchanged"}}}),
    [](const auto& info) { return std::string(info.param.text.name); });

struct BootLoader {
    const char* name;
    Bytes part;
    Region::Outcome outcome;
    std::vector<std::string> report;
    friend void PrintTo(const BootLoader& value, std::ostream* out) { *out << value.name; }
};

// The region's first bytes, then a run of 0xFF of the boot loader's own, then more of it.
const Bytes BASE_BOOT = [] {
    Bytes base = image_of(0x60000, 0xFF, 0, image_of(0x100, 'b'));
    // This second run makes the base hold data beyond the part that gets cut. It ends at 0x2FF,
    // which is where the "up to 0x2FF" and "a part of 0x300 bytes" in the expected report come
    // from.
    std::fill(base.begin() + 0x200, base.begin() + 0x300, 'c');
    return base;
}();

class BootLoaderRegion : public ::testing::TestWithParam<BootLoader> {};

TEST_P(BootLoaderRegion, KeepsPacksOrRefuses)
{
    const Region region = boot_loader_region(BASE_BOOT, part_of(GetParam().part));
    EXPECT_EQ(region.outcome, GetParam().outcome);
    EXPECT_EQ(region.report, GetParam().report);
    if (region.outcome == Region::Outcome::Packed) {
        // The expected region starts as a copy of the base and the part is laid over its
        // beginning, so the check covers the bytes after the part as well. The copy stays in
        // bounds because a part longer than the region is refused and does not get here.
        Bytes expected = BASE_BOOT;
        std::copy(GetParam().part.begin(), GetParam().part.end(), expected.begin());
        EXPECT_EQ(region.bytes, expected) << "the part over the region's start, spi.bin's bytes after it";
    }
}

// The part tessolan cut (up to the first run of 0xFF) with one byte edited.
Bytes edited_cut()
{
    // The cut of 0x110 bytes is the 0x100 bytes of data and the first 0x10 bytes of the erased run
    // after them. One changed byte within the data is enough to turn the outcome from Kept to
    // Packed.
    Bytes part(BASE_BOOT.begin(), BASE_BOOT.begin() + 0x110);
    part[5] = 'X';
    return part;
}

// The note about leftover data appears when the part ends before the base's last data: 0x110 lies
// below 0x300, 0x3A010 does not. It gives the range from the part's end, although the bytes up to
// 0x1FF are erased. A part of the full 0x60000 leaves nothing to keep, so its packed line has no
// second half, and 0x61000 is refused as 0x1000 too long.
INSTANTIATE_TEST_SUITE_P(
    Cases, BootLoaderRegion,
    ::testing::Values(
        BootLoader{"CutByTessolan", Bytes(BASE_BOOT.begin(), BASE_BOOT.begin() + 0x110), Region::Outcome::Kept,
                   {" u-boot.bin unchanged"}},
        BootLoader{"EditedCutKeepsTheRestOfTheBootLoader", edited_cut(), Region::Outcome::Packed,
                   {" u-boot.bin: spi.bin holds data from 0x110 up to 0x2FF after the part, kept (a part of 0x300 "
                    "bytes replaces it)",
                    " u-boot.bin packed: 0x110 bytes, spi.bin's bytes kept from 0x110 to the region's end at 0x60000"}},
        BootLoader{"RebuiltPastTheData", image_of(0x3A010, 'n'), Region::Outcome::Packed,
                   {" u-boot.bin packed: 0x3A010 bytes, spi.bin's bytes kept from 0x3A010 to the region's end at "
                    "0x60000"}},
        BootLoader{"FillsTheRegion", image_of(0x60000, 'n'), Region::Outcome::Packed, {" u-boot.bin packed: 0x60000 bytes"}},
        BootLoader{"Empty", {}, Region::Outcome::Failed,
                   {" u-boot.bin not packed: the file is empty (delete it to keep the region from spi.bin)"}},
        BootLoader{"TooLong", image_of(0x61000, 'n'), Region::Outcome::Failed,
                   {" u-boot.bin not packed: 0x61000 bytes, 0x1000 more than its 0x60000"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The parts here carry sizes without bytes, so the outcome follows from the numbers and the flag
// that says whether the part equals the region. The region is 0x390000 bytes long and ends at
// 0x400000, so it starts at 0x70000; the last argument is an offset in the image, not in the
// region.
TEST(LoaderRegion, KeepsPacksOrRefuses)
{
    EXPECT_EQ(loader_region(0x390000, {}, false, 0x70000).report,
              std::vector<std::string>{" w-load.bin absent, region kept from spi.bin"});
    EXPECT_EQ(loader_region(0x390000, {EntryKind::File, 0x390000, {}}, true, 0x400000).report,
              std::vector<std::string>{" w-load.bin unchanged"});
    // A part of 0x2A0000 bytes ends at 0x70000 + 0x2A0000 = 0x310000. The base's data ends at that
    // same offset, so nothing is left behind the part and no note is due.
    const Region packed = loader_region(0x390000, {EntryKind::File, 0x2A0000, {}}, false, 0x310000);
    EXPECT_EQ(packed.outcome, Region::Outcome::Packed);
    EXPECT_EQ(packed.report,
              (std::vector<std::string>{" w-load.bin packed: 0x2A0000 bytes, spi.bin's bytes kept from 0x310000 to the "
                                        "region's end at 0x400000"}));
    // Now the data ends at 0x380000, 0x70000 bytes past the end of the part. The size that would
    // replace it all is counted from the region's start: 0x380000 - 0x70000 = 0x310000.
    const Region over_data = loader_region(0x390000, {EntryKind::File, 0x2A0000, {}}, false, 0x380000);
    EXPECT_EQ(over_data.report,
              (std::vector<std::string>{" w-load.bin: spi.bin holds data from 0x310000 up to 0x37FFFF after the part, "
                                        "kept (a part of 0x310000 bytes replaces it)",
                                        " w-load.bin packed: 0x2A0000 bytes, spi.bin's bytes kept from 0x310000 to the "
                                        "region's end at 0x400000"}));
    const Region empty = loader_region(0x390000, {EntryKind::File, 0, {}}, false, 0x400000);
    EXPECT_EQ(empty.outcome, Region::Outcome::Failed);
    EXPECT_EQ(empty.report, std::vector<std::string>{" w-load.bin not packed: the file is empty (delete it to keep "
                                                     "the region from spi.bin)"});
    // The same empty file is refused a few lines above. Here the region is empty too and the flag
    // says they are equal, so equality has to be tested before emptiness.
    EXPECT_EQ(loader_region(0, {EntryKind::File, 0, {}}, true, 0x70000).outcome, Region::Outcome::Kept)
        << "an image that ends where its loader image starts has nothing to lose";
    // The file is as long as the whole image, but the region starts at 0x70000, so it is too long
    // by just that much: 0x400000 - 0x390000 = 0x70000.
    const Region refused = loader_region(0x390000, {EntryKind::File, 0x400000, {}}, false, 0x400000);
    EXPECT_EQ(refused.outcome, Region::Outcome::Failed);
    EXPECT_EQ(refused.report,
              std::vector<std::string>{" w-load.bin not packed: 0x400000 bytes, 0x70000 more than its 0x390000"});
}

}  // namespace
}  // namespace tessolan::testing
