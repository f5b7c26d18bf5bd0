// Both built programs over boards that keep their environment as a real board may: a second
// copy, newer or older, in each region; the block at 0x60000 broken; the single format; a block
// that fills its size; padding of zeros or of 0xFF; more copies than a board keeps; parts that
// end before a copy, inside its header, or cover it. The cut must write the copy the board
// boots, the packer must give the image back when nothing is edited, and an edit must end up
// where every boot loader boots it, changing no other byte than it must.

#include "environment_boards.hpp"
#include "environment_images.hpp"
#include "run_expectations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tessolan::testing {
namespace {

std::vector<std::string> lines_of(const ByteVector& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const std::uint8_t b : text) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(b);
        }
    }
    return lines;
}

// The cut of `board`'s image in `dir`.
void cut(const ScratchDir& dir, const EnvironmentBoard& board)
{
    dir.write("spi.bin", *board.image);
    std::vector<std::string> expected = {" env_uboot created"};
    expected.insert(expected.end(), board.cut_notes.begin(), board.cut_notes.end());
    expected.insert(expected.end(),
                    {" w-load.bin created", " u-boot.bin created", "all done, press any key to quit"});
    const ToolRun run = run_tool(dir.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, console(expected));
    EXPECT_EQ(dir.read("env_uboot"), bytes_of(board.text));
}

// The new image boots the edited entries from 0x60000 by every rule, and differs from spi.bin
// only where it must.
void expect_the_edit_booted(const EnvironmentBoard& board, const ByteVector& before, const ByteVector& after)
{
    ASSERT_EQ(after.size(), before.size());
    const std::size_t size = board.size;
    const std::size_t header = board.header;
    if (board.other != 0) {
        for (const bool older : {false, true}) {
            EXPECT_EQ(model_boots(after, 0x60000, board.other, size, older), 0x60000U) << "older: " << older;
            EXPECT_EQ(model_boots(after, board.other, 0x60000, size, older), 0x60000U)
                << "older, roles swapped: " << older;
        }
    }
    EXPECT_TRUE(copy_holds(after, 0x60000, size, header));
    EXPECT_EQ(model_entries(after, 0x60000 + header, 0x60000 + size),
              lines_of(with_bootdelay_edited(bytes_of(board.text))));

    const std::size_t edited = header + board.text.find("bootdelay=") + 10;  // in the live copy
    std::set<std::size_t> allowed(board.parts_change.begin(), board.parts_change.end());
    if (board.other != 0) {
        allowed.insert(board.other + 4);
    }
    if (board.live == 0x60000) {
        allowed.insert({0x60000, 0x60001, 0x60002, 0x60003, 0x60004, 0x60000 + edited});
    } else {
        // The board's copy, edited, now at 0x60000 with its checksum and the active flag.
        ByteVector expected(before.begin() + static_cast<std::ptrdiff_t>(board.live),
                            before.begin() + static_cast<std::ptrdiff_t>(board.live + size));
        expected[4] = 0x01;
        expected[edited] = '7';
        EXPECT_TRUE(std::equal(expected.begin() + 4, expected.end(), after.begin() + 0x60004));
        for (std::size_t i = 0x60000; i < 0x60000 + size; ++i) {
            allowed.insert(i);
        }
    }
    for (const std::size_t offset : differences(before, after)) {
        EXPECT_TRUE(allowed.contains(offset)) << "byte " << hex_text(offset) << " changed";
    }
}

class EnvironmentOfTheBoards : public ::testing::TestWithParam<EnvironmentBoard> {};

TEST_P(EnvironmentOfTheBoards, IsCutFromTheCopyTheBoardBootsAndPackedBackUnchanged)
{
    const EnvironmentBoard& board = GetParam();
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(cut(dir, board));

    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output,
              pack_console({" u-boot.bin unchanged", " env_uboot unchanged", " w-load.bin unchanged",
                            board.verdict, " spi-new.bin created", "all done, press any key to quit"}));
    EXPECT_TRUE(dir.read("spi-new.bin") == *board.image) << "the round trip changed a byte";
}

TEST_P(EnvironmentOfTheBoards, EditIsPackedWhereEveryBootLoaderBootsItOrRefused)
{
    const EnvironmentBoard& board = GetParam();
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(cut(dir, board));
    dir.write("env_uboot", with_bootdelay_edited(dir.read("env_uboot")));
    if (board.change_parts) {
        board.change_parts(dir);
    }

    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    const bool created = board.pack_lines.back() == "all done, press any key to quit";
    EXPECT_EQ(run.exit_code, created ? 0 : 1);
    EXPECT_EQ(without_checksums(run.output), pack_console(board.pack_lines));
    if (!created) {
        EXPECT_FALSE(std::filesystem::exists(dir / "spi-new.bin"));
        return;
    }
    expect_the_edit_booted(board, *board.image, dir.read("spi-new.bin"));
}

INSTANTIATE_TEST_SUITE_P(Boards, EnvironmentOfTheBoards, ::testing::ValuesIn(environment_boards()),
                         [](const auto& info) { return std::string(info.param.name); });

// A block that fills its size takes an edit once it frees a byte: the new one closes with a NUL.
TEST(FullEnvironment, TakesAnEditThatFreesAByte)
{
    const auto board =
        std::find_if(environment_boards().begin(), environment_boards().end(),
                     [](const EnvironmentBoard& b) { return b.name == std::string("FillsItsSize"); });
    ASSERT_NE(board, environment_boards().end());
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(cut(dir, *board));
    std::string text = board->text;
    text.erase(text.find("bootdelay=3"), 11);
    text.insert(0, "bootdelay=");

    dir.write("env_uboot", bytes_of(text));
    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    EXPECT_EQ(run.exit_code, 0) << run.output;
    const ByteVector packed = dir.read("spi-new.bin");
    EXPECT_TRUE(copy_holds(packed, 0x60000, 0x2000));
    EXPECT_EQ(packed[0x60000 + 0x1FFF], 0x00) << "the new environment ends with its closing NUL";
    EXPECT_EQ(model_entries(packed, 0x60005, 0x62000).front(), "bootdelay=");
}

}  // namespace
}  // namespace tessolan::testing
