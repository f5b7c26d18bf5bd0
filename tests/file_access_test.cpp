// The file layer's reader and writer over files in memory.

#include "board/file_names.hpp"
#include "files/file_access.hpp"
#include "test_bytes.hpp"

#include <gtest/gtest.h>

namespace tessolan::testing {
namespace {

struct Copy {
    std::string name;
    std::size_t image_size;
    std::int64_t start;
    std::size_t bytes_read_first;  // by read_byte, so that the reader holds a part of a buffer
    friend void PrintTo(const Copy& value, std::ostream* out) { *out << value.name; }
};

// Every byte differs from its neighbours, so a byte out of order or twice shows.
ByteVector counting_image(std::size_t size)
{
    ByteVector image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return image;
}

class CopyToImageEnd : public ::testing::TestWithParam<Copy> {};

TEST_P(CopyToImageEnd, WritesWhatAByteLoopWould)
{
    const Copy& copy = GetParam();
    MemoryFiles files;
    const ByteVector image = counting_image(copy.image_size);
    files.file("spi.bin") = image;

    auto reader = InputReader(files, IMAGE_NAME, copy.start);
    auto writer = open_output(files, "out");
    for (std::size_t i = 0; i < copy.bytes_read_first && !reader.at_end(); ++i) {
        writer.write_output_byte(reader.read_byte());
    }
    reader.copy_to_end(writer);
    EXPECT_TRUE(reader.at_end());
    const Status status = close_all(reader, writer).status;

    ASSERT_TRUE(status.ok()) << status.reason();
    const auto from = std::min<std::size_t>(static_cast<std::size_t>(copy.start), image.size());
    EXPECT_EQ(files.file("out"), ByteVector(image.begin() + static_cast<std::ptrdiff_t>(from), image.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyToImageEnd,
    ::testing::Values(Copy{"WholeImage", 300000, 0, 0}, Copy{"AfterSomeBytes", 300000, 0, 3},
                      Copy{"AfterAFullBuffer", 300000, 0, 65536},
                      Copy{"AfterMoreThanABuffer", 300000, 5, 65539}, Copy{"AfterTheLastByte", 1000, 0, 1000},
                      Copy{"StartBeyondTheEnd", 1000, 5000, 0}, Copy{"EmptyImage", 0, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(CopyToImageEnd, StopsAtAFailedWriteWithoutReadingTheRest)
{
    MemoryFiles files;
    files.file("spi.bin") = counting_image(300000);
    files.file("out") = bytes_of("earlier");
    plan_file_fault(FileOperation::Write, 2, ENOSPC);  // past the first buffer
    // A read past the failed write would report this error instead of the write's.
    files.entry("spi.bin").unreadable_from = 200000;

    auto reader = InputReader(files, IMAGE_NAME, 0);
    auto writer = open_output(files, "out");
    reader.copy_to_end(writer);
    EXPECT_TRUE(reader.at_end());
    const Status status = close_all(reader, writer).status;

    EXPECT_EQ(status.reason(), "No space left on device");
    EXPECT_EQ(files.file("out"), bytes_of("earlier"));
}

// A run holds to the image it started with: an image replaced between two opens, or rewritten
// while an extraction reads it, fails that extraction and keeps the earlier output.
struct Change {
    const char* name;
    bool between_opens;  // false: while the second reader is open
    friend void PrintTo(const Change& value, std::ostream* out) { *out << value.name; }
};

class ImageChanged : public ::testing::TestWithParam<Change> {};

TEST_P(ImageChanged, FailsTheOutputThatWouldMixTwoImages)
{
    MemoryFiles files;
    files.file("spi.bin") = counting_image(1000);
    files.file("out") = bytes_of("earlier");
    {
        auto first = InputReader(files, IMAGE_NAME, 0);
        auto output = open_output(files, "first");
        ASSERT_TRUE(close_all(first, output).status.ok());
    }
    if (GetParam().between_opens) {
        ++files.entry("spi.bin").generation;
    }
    auto reader = InputReader(files, IMAGE_NAME, 0);
    auto writer = open_output(files, "out");
    writer.write_output_byte(reader.read_byte());
    if (!GetParam().between_opens) {
        ++files.entry("spi.bin").generation;
    }
    const Status status = close_all(reader, writer).status;

    EXPECT_EQ(status.reason(), "spi.bin changed during the run");
    EXPECT_EQ(files.file("out"), bytes_of("earlier"));
}

INSTANTIATE_TEST_SUITE_P(Moments, ImageChanged,
                         ::testing::Values(Change{"BetweenTwoOpens", true}, Change{"WhileItIsRead", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageChanged, TheSameImageOpenedAgainIsRead)
{
    MemoryFiles files;
    files.file("spi.bin") = counting_image(1000);
    for (int open = 0; open < 3; ++open) {
        auto reader = InputReader(files, IMAGE_NAME, 0);
        auto writer = open_output(files, "out");
        reader.copy_to_end(writer);
        ASSERT_TRUE(close_all(reader, writer).status.ok());
    }
    EXPECT_EQ(files.file("out"), counting_image(1000));
}

}  // namespace
}  // namespace tessolan::testing
