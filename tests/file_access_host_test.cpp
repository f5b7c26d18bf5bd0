// The file layer over the host's real files, the same on every platform.

#include "scratch.hpp"

#include "board/file_names.hpp"
#include "files/file_access.hpp"
#include "files/file_faults.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace tessolan::testing {
namespace {

constexpr std::int64_t FOUR_GIB = std::int64_t{1} << 32;

TEST(InputReader, ReadsTheEndOfAnImageLargerThanFourGiB)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    const ByteVector tail = bytes_of("the last bytes..");
    const std::int64_t tail_offset = FOUR_GIB + 0x1F0;
    {
        // Sparse where the file system allows it.
        std::ofstream out("spi.bin", std::ios::binary);
        out.seekp(tail_offset);
        out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
        ASSERT_TRUE(out.good());
    }

    const auto files = host_file_system(IMAGE_NAME);
    auto image = InputReader(*files, IMAGE_NAME, tail_offset);
    ByteVector read;
    while (!image.at_end()) {
        read.push_back(image.read_byte());
    }
    EXPECT_TRUE(image.status().ok()) << image.status().reason();
    EXPECT_EQ(read, tail);
    EXPECT_EQ(image.position(), tail_offset + static_cast<std::int64_t>(tail.size()));

    const auto beyond = InputReader(*files, IMAGE_NAME, 5 * FOUR_GIB);
    EXPECT_TRUE(beyond.at_end());
    EXPECT_EQ(beyond.position(), 5 * FOUR_GIB);
}

// An output dropped, by discard() or with its writer, leaves no file behind and the earlier one
// as it was.
class DiscardedOutput : public ::testing::TestWithParam<bool> {};

TEST_P(DiscardedOutput, LeavesNothingBehind)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    dir.write("out", bytes_of("kept"));
    {
        const auto files = host_file_system(IMAGE_NAME);
        auto output = open_output(*files, "out");
        for (int i = 0; i < 100000; ++i) {
            output.write_output_byte('n');
        }
        if (GetParam()) {
            output.discard();
        }
    }
    EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
    EXPECT_EQ(dir.read("out"), bytes_of("kept"));
}

INSTANTIATE_TEST_SUITE_P(Ways, DiscardedOutput, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Discarded" : "Dropped"); });

// `bytes` written as the output out over whatever the folder holds.
Closed replace_out(const ByteVector& bytes)
{
    const auto files = host_file_system(IMAGE_NAME);
    auto output = open_output(*files, "out");
    output.write_bytes(bytes);
    return output.close();
}

// A run killed between the last two renames of a keep leaves out.old as a second name of out; the
// next run that replaces out keeps the earlier bytes as out.old all the same, on every host.
TEST(OutputReplacement, AnOldThatIsASecondNameOfTheEarlierFileIsMended)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    dir.write("out", bytes_of("earlier"));
    std::filesystem::create_hard_link("out", "out.old");
    const Closed closed = replace_out(bytes_of("new"));

    ASSERT_TRUE(closed.status.ok()) << closed.status.reason();
    EXPECT_EQ(closed.kept_as, std::optional<std::string>("out.old"));
    EXPECT_EQ(dir.read("out"), bytes_of("new"));
    EXPECT_EQ(dir.read("out.old"), bytes_of("earlier"));
    EXPECT_EQ(std::filesystem::hard_link_count("out.old"), 1U);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"out", "out.old"})) << "a temporary name was left";
}

// An earlier out with a second name of the user's: out.old is a copy, never a further name of
// that file, which an editor of the user's name would then change in out.old too.
TEST(OutputReplacement, AnEarlierFileWithAnotherNameIsCopied)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    dir.write("out", bytes_of("earlier"));
    std::filesystem::create_hard_link("out", "mine");
    const Closed closed = replace_out(bytes_of("new"));

    ASSERT_TRUE(closed.status.ok()) << closed.status.reason();
    EXPECT_EQ(dir.read("out.old"), bytes_of("earlier"));
    EXPECT_EQ(dir.read("mine"), bytes_of("earlier"));
    {
        std::fstream edit("mine", std::ios::in | std::ios::out | std::ios::binary);
        edit.write("EDITED!", 7);
    }
    EXPECT_EQ(dir.read("mine"), bytes_of("EDITED!"));
    EXPECT_EQ(dir.read("out.old"), bytes_of("earlier")) << "out.old is a name of the user's file";
}

// An earlier out.old whose bytes are a start of the earlier out's holds other bytes: it is kept as
// out.old.1, not replaced.
TEST(OutputReplacement, AnOldThatIsAStartOfTheEarlierFileIsKeptUnderANumber)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    dir.write("out", bytes_of("earlier"));
    dir.write("out.old", bytes_of("earl"));
    const Closed closed = replace_out(bytes_of("new"));

    ASSERT_TRUE(closed.status.ok()) << closed.status.reason();
    EXPECT_EQ(dir.read("out.old"), bytes_of("earlier"));
    EXPECT_EQ(dir.read("out.old.1"), bytes_of("earl"));
    EXPECT_EQ(dir.names(), (std::set<std::string>{"out", "out.old", "out.old.1"}));
}

// An earlier out.old that is a second name of a third file, the user's: the earlier out becomes
// out.old, a file of its own, and the user's file keeps its bytes.
TEST(OutputReplacement, AnOldThatIsASecondNameOfAnotherFileIsNotLeftOne)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    dir.write("out", bytes_of("earlier"));
    dir.write("mine", bytes_of("mine"));
    std::filesystem::create_hard_link("mine", "out.old");
    const Closed closed = replace_out(bytes_of("new"));

    ASSERT_TRUE(closed.status.ok()) << closed.status.reason();
    EXPECT_EQ(dir.read("out.old"), bytes_of("earlier"));
    EXPECT_EQ(std::filesystem::hard_link_count("out.old"), 1U) << "out.old is a name of another file";
    EXPECT_EQ(dir.read("mine"), bytes_of("mine"));
    EXPECT_EQ(dir.read("out.old.1"), bytes_of("mine"));
}

// The room a check asks for: the folder's free space (and, on POSIX, the process's file-size
// limit, asked first); where the host cannot tell the free space, the check passes, and the real
// run's writes say what they meet.
TEST(RoomFor, IsTheFreeSpaceAndPassesWhereTheHostCannotTell)
{
#ifdef _WIN32
    constexpr int FREE_SPACE_CALL = 1;
    constexpr int CANNOT_TELL = 50;  // ERROR_NOT_SUPPORTED
#else
    constexpr int FREE_SPACE_CALL = 2;
    constexpr int CANNOT_TELL = 38;  // ENOSYS
#endif
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    const auto files = host_file_system(IMAGE_NAME);
    const std::int64_t huge = std::int64_t{1} << 60;
    EXPECT_TRUE(files->room_for(1).ok());
    EXPECT_FALSE(files->room_for(huge).ok());
    plan_file_fault(FileOperation::Inspect, FREE_SPACE_CALL, CANNOT_TELL);
    EXPECT_TRUE(files->room_for(huge).ok()) << "a file system that cannot tell its free space";
    clear_file_faults();
}

}  // namespace
}  // namespace tessolan::testing
