// Both runs driven over files in memory: tessolan cuts an image, tessolan-pack puts the parts
// back, and tessolan cuts the result again.

#include "environment_boards.hpp"
#include "environment_images.hpp"
#include "recording_console.hpp"
#include "run_expectations.hpp"
#include "test_bytes.hpp"

#include "app/pack_run.hpp"
#include "app/run.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tessolan::testing {
namespace {

struct Image {
    const char* name;
    // Made when a test asks, so that the test program starts without building 4 MiB images.
    std::function<ByteVector()> make;
    friend void PrintTo(const Image& value, std::ostream* out) { *out << value.name; }
};

std::function<ByteVector()> sample_with(std::size_t offset, const ByteVector& bytes)
{
    return [offset, bytes] {
        ByteVector image = sample().image;
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
        return image;
    };
}

const std::vector<Image> IMAGES = {
    {"Sample", [] { return sample().image; }},
    // tessolan cuts u-boot.bin short at this run: the way back must not.
    {"BootLoaderWithARunOfFFOfItsOwn", sample_with(0x1000, ByteVector(32, 0xFF))},
    {"ErasedEnvironment", sample_with(0x60000, ByteVector(0x10000, 0xFF))},
    {"EnvironmentWithABadChecksum", sample_with(0x60000, {0x12, 0x34})},
    {"ExactlyUpToTheLoaderImage",
     [] {
         ByteVector image = sample().image;
         image.resize(0x70000);
         return image;
     }},
};

// Runs the one program or the other over `files`; its exit status.
int cut(MemoryFileSystem& files)
{
    // Local to this call, so what the cut says is dropped and the tests see only its exit status.
    RecordingConsole console;
    return run(files, console);
}
// The differ line is checked against the two images, and taken out of the console's lines.
int pack(MemoryFileSystem& files, RecordingConsole& console)
{
    const int status = pack_run(files, console, PackMode::Write);
    // Looked up with `find`, since `file()` is also how the tests add files and an absent
    // spi-new.bin must reach the check as null. A file found here may still be one from before the
    // run.
    const auto after = files.entries.find("spi-new.bin");
    console.lines = checked_differ_line(console.lines, files.file("spi.bin"),
                                        after == files.entries.end() ? nullptr : &after->second.bytes);
    return status;
}

class RoundTrip : public ::testing::TestWithParam<Image> {};

TEST_P(RoundTrip, WithoutAnEditGivesTheImageBackByteForByte)
{
    MemoryFiles files;
    const ByteVector image = GetParam().make();
    files.file("spi.bin") = image;
    ASSERT_EQ(cut(files), 0);
    RecordingConsole console;

    EXPECT_EQ(pack(files, console), 0);

    EXPECT_EQ(files.file("spi-new.bin"), image);
    EXPECT_EQ(console.waits, 1);
    // After the notes on the read of an image of no chip's size.
    auto region = console.lines.begin() + 8;
    region = std::find_if(region, console.lines.end(),
                          [](const std::string& line) { return !line.starts_with(" spi.bin:"); });
    ASSERT_GE(console.lines.end() - region, 3);
    EXPECT_EQ(region[0], " u-boot.bin unchanged");
    EXPECT_EQ(region[1], " env_uboot unchanged");
    EXPECT_EQ(region[2], " w-load.bin unchanged");
}

TEST_P(RoundTrip, AnEditedEnvironmentComesBackAndTheRestStays)
{
    MemoryFiles files;
    const ByteVector image = GetParam().make();
    files.file("spi.bin") = image;
    ASSERT_EQ(cut(files), 0);
    const auto first = files.entries;
    files.file("env_uboot") =
        bytes_of("\xEF\xBB\xBF"
                 "bootdelay=0\r\nbootargs=console=ttyS0,115200 root=/dev/mmcblk0p2\r\n\r\n");
    RecordingConsole console;
    ASSERT_EQ(pack(files, console), 0);

    MemoryFiles again;
    again.file("spi.bin") = files.file("spi-new.bin");
    ASSERT_EQ(cut(again), 0);

    EXPECT_EQ(again.file("env_uboot"),
              bytes_of("bootdelay=0\nbootargs=console=ttyS0,115200 root=/dev/mmcblk0p2\n"));
    EXPECT_EQ(again.file("u-boot.bin"), first.at("u-boot.bin").bytes);
    EXPECT_EQ(again.file("w-load.bin"), first.at("w-load.bin").bytes);
    const ByteVector& packed = files.file("spi-new.bin");
    EXPECT_TRUE(std::equal(packed.begin(), packed.begin() + 0x60000, image.begin()));
    EXPECT_TRUE(std::equal(packed.begin() + 0x70000, packed.end(), image.begin() + 0x70000));
    EXPECT_EQ(packed[0x60004], 0x01) << "the sample's flag byte, or a current one where no checksum held";
    EXPECT_EQ(console.lines.at(console.lines.size() - 2), " spi-new.bin created");
}

INSTANTIATE_TEST_SUITE_P(Images, RoundTrip, ::testing::ValuesIn(IMAGES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PackRunInMemory, ShorterPartsAreWrittenOverTheStartOfTheirRegionsAndSpiBinKeepsTheRest)
{
    MemoryFiles files;
    files.file("spi.bin") = sample().image;
    files.file("u-boot.bin") = image_of(0x100, 'u');
    files.file("w-load.bin") = image_of(0x200, 'w');
    RecordingConsole console;
    ASSERT_EQ(pack(files, console), 0);

    ByteVector expected = sample().image;
    std::fill(expected.begin(), expected.begin() + 0x100, 'u');
    std::fill(expected.begin() + 0x70000, expected.begin() + 0x70200, 'w');
    EXPECT_EQ(files.file("spi-new.bin"), expected);
}

// One byte of w-load.bin changed, its length kept: wherever the byte lies (a block's first byte,
// one inside a block, the very last), the part is packed and said to be.
class EditedLoader : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EditedLoader, OfTheSameLengthIsPackedAndSaidToBe)
{
    MemoryFiles files;
    files.file("spi.bin") = sample().image;
    ASSERT_EQ(cut(files), 0);
    ByteVector& loader = files.file("w-load.bin");
    ASSERT_LT(GetParam(), loader.size());
    loader[GetParam()] ^= 0x5A;
    RecordingConsole console;

    ASSERT_EQ(pack(files, console), 0);

    EXPECT_EQ(console.lines.at(10), " w-load.bin packed: 0x390000 bytes");
    ByteVector expected = sample().image;
    expected[0x70000 + GetParam()] ^= 0x5A;
    EXPECT_TRUE(files.file("spi-new.bin") == expected);
}

// The last offset is the final byte of the 0x390000. Test names carry the offsets in decimal, so
// 0x10000 runs as At65536.
INSTANTIATE_TEST_SUITE_P(Offsets, EditedLoader, ::testing::Values(0x0, 0x10000, 0x21234, 0x38FFFF),
                         [](const auto& info) { return "At" + std::to_string(info.param); });

// Every region is checked and said, so one run shows every problem; no spi-new.bin is written.
TEST(PackRunInMemory, ErrorsInSeveralPartsAreAllSaidAndNothingIsWritten)
{
    MemoryFiles files;
    files.file("spi.bin") = sample().image;
    files.file("spi-new.bin") = bytes_of("earlier");
    // This part and w-load.bin are each a single byte over their region, the smallest excess that
    // must be refused.
    files.file("u-boot.bin") = image_of(0x60001, 'u');
    files.file("env_uboot") = bytes_of("bootdelay\n");
    files.file("w-load.bin") = image_of(0x390001, 'w');
    RecordingConsole console;

    EXPECT_EQ(pack(files, console), 1);

    // All from the first part's line to the end is compared, so an extra, missing or reordered
    // line fails too.
    const std::vector<std::string> report(console.lines.begin() + 8, console.lines.end());
    EXPECT_EQ(report,
              (std::vector<std::string>{
                  " u-boot.bin not packed: 0x60001 bytes, 0x1 more than its 0x60000",
                  " env_uboot not packed: line 1 has no \"=\"",
                  " w-load.bin not packed: 0x390001 bytes, 0x1 more than its 0x390000",
                  " spi.bin environment checksum matches",
                  " spi-new.bin not created: u-boot.bin, env_uboot, w-load.bin not packed",
                  std::string(" spi-new.bin: the one in this folder is from an earlier run and does not hold "
                              "these parts"),
                  "spi-new.bin was not created, press any key to quit"}));
    EXPECT_EQ(files.file("spi-new.bin"), bytes_of("earlier"));
}

TEST(PackRunInMemory, UnreadableImageWritesNothing)
{
    MemoryFiles files;
    files.file("spi.bin") = sample().image;
    // Inside the environment region: the reads before 0x65000 succeed, and the failure comes
    // partway through the image.
    files.entry("spi.bin").unreadable_from = 0x65000;
    RecordingConsole console;
    EXPECT_EQ(pack(files, console), 1);
    EXPECT_EQ(console.lines.at(8), " spi-new.bin not created: cannot read spi.bin: Input/output error");
    EXPECT_FALSE(files.holds_file("spi-new.bin"));
}

// Boards whose size no block at 0x60000 gives: the copy found gives it, at its largest, and the
// pack's line on spi.bin's environment names it with that size; the edit is packed where a board
// of that size boots it by either rule.
struct UnknownSizeBoard {
    const char* name;
    std::vector<Placed> copies;
    std::size_t size;  // the board's
    std::size_t copy;  // the copy found
    std::string verdict;
    friend void PrintTo(const UnknownSizeBoard& value, std::ostream* out) { *out << value.name; }
};

class UnknownSize : public ::testing::TestWithParam<UnknownSizeBoard> {};

TEST_P(UnknownSize, TheCopyGivesTheSizeAndTheEditBootsThere)
{
    const UnknownSizeBoard& board = GetParam();
    MemoryFiles files;
    files.file("spi.bin") = sample_with_copies(board.copies);
    ASSERT_EQ(cut(files), 0);
    files.file("env_uboot") = with_bootdelay_edited(files.file("env_uboot"));
    RecordingConsole console;

    ASSERT_EQ(pack(files, console), 0);

    EXPECT_NE(std::ranges::find(console.lines, board.verdict), console.lines.end());
    const ByteVector& packed = files.file("spi-new.bin");
    EXPECT_TRUE(copy_holds(packed, 0x60000, board.size));
    for (const bool older : {false, true}) {
        EXPECT_EQ(model_boots(packed, 0x60000, board.copy, board.size, older), 0x60000U)
            << "older: " << older;
    }
}

const std::string ENTRIES = std::string("bootdelay=3\0bootcmd=boot\0", 25);

ByteVector broken(ByteVector block)
{
    block[0] ^= 0x01;
    return block;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, UnknownSize,
    ::testing::Values(
        UnknownSizeBoard{
            "BrokenBlockBesideACopyHoldingAtSeveralSizes",
            {{0x60000, broken(redundant_copy(ENTRIES, 0x4000, 1))},
             {0x40000, copy_for_any_size(ENTRIES, 0x01, 0x4000, 0x2000)}},
            0x4000,
            0x40000,
            " spi.bin environment checksum does not match at 0x60000; the board boots its copy at "
            "0x40000 (0x4000 bytes)"},
        UnknownSizeBoard{
            "BlockForAnySizeBesideACopy",
            {{0x60000, copy_for_any_size(ENTRIES, 0x00)}, {0x40000, redundant_copy(ENTRIES, 0x4000, 1)}},
            0x4000,
            0x40000,
            " spi.bin environment: two copies of 0x4000 bytes, at 0x40000 and 0x60000; the board boots "
            "the one at 0x40000"}),
    [](const auto& info) { return std::string(info.param.name); });

// A read of spi.bin that fails in the tail, which only the pass reads: with w-load.bin absent
// the image would end there.
TEST(PackRunInMemory, ImageUnreadableInItsTailWritesNothing)
{
    MemoryFiles files;
    files.file("spi.bin") = sample().image;
    files.file("env_uboot") = sample().environment;
    files.entry("spi.bin").unreadable_from = 0x200000;
    RecordingConsole console;
    EXPECT_EQ(pack(files, console), 1);
    EXPECT_EQ(console.lines.at(console.lines.size() - 2),
              " spi-new.bin not created: cannot read spi.bin: Input/output error");
    EXPECT_FALSE(files.holds_file("spi-new.bin"));
}

}  // namespace
}  // namespace tessolan::testing
