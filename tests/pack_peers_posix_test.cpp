// spi-new.bin checked by the boot loader's own tools, which no one here wrote: mkenvimage
// (u-boot-tools) must write the same environment block for the same text, and fw_printenv
// (libubootenv-tool) must read back exactly the entries.

#include "environment_boards.hpp"
#include "environment_images.hpp"
#include "run_expectations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> ENTRIES = {
    "bootdelay=0", "bootargs=console=ttyS0,115200 root=/dev/mmcblk0p2 rootwait",
    "bootcmd=mmc rescan; load mmc 0:1 0x2000000 uImage; bootm 0x2000000", "ethaddr=02:00:5e:10:00:02"};

std::string text_of(const std::vector<std::string>& entries)
{
    std::string text;
    for (const auto& entry : entries) {
        text += entry + "\n";
    }
    return text;
}

// The sample with an environment of `size` bytes under flag byte 0x03 and code after it, packed
// with ENTRIES as its environment.
void pack_entries(const ScratchDir& dir, std::size_t size)
{
    ByteVector image = sample().image;
    const ByteVector after = code_bytes(0x10000 - size, 9);
    std::copy(after.begin(), after.end(), image.begin() + 0x60000 + static_cast<std::ptrdiff_t>(size));
    image[0x60004] = 0x03;
    dir.write("spi.bin", with_environment(image, std::string("bootdelay=3") + '\0' + '\0', size));
    dir.write("env_uboot", bytes_of(text_of(ENTRIES)));
    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});
    ASSERT_EQ(run.exit_code, 0) << run.output;
}

// Whether the boot loader's tool `name` is installed where Debian puts it.
bool installed(const std::string& name) { return fs::exists("/usr/bin/" + name); }

std::string output_of(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        output += buffer.data();
    }
    ::pclose(pipe);
    return output;
}

// What fw_printenv prints of spi-new.bin in `dir`, read as an environment of `size` bytes whose
// second copy is erased.
std::string printed_environment(const ScratchDir& dir, std::size_t size = 0x10000)
{
    dir.write("erased", ByteVector(size, 0xFF));
    const std::string folder = dir.path().string();
    dir.write("fw_env.config", bytes_of(folder + "/spi-new.bin 0x60000 " + hex_text(size) + "\n" + folder +
                                        "/erased 0x0 " + hex_text(size) + "\n"));
    return output_of("fw_printenv -c '" + folder + "/fw_env.config'");
}

class BootLoaderTools : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BootLoaderTools, MkenvimageWritesTheSameEnvironmentAndSpiBinKeepsWhatFollows)
{
    if (!installed("mkenvimage")) {
        GTEST_SKIP() << "mkenvimage is not installed (Debian package u-boot-tools)";
    }
    const std::size_t size = GetParam();
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(pack_entries(dir, size));
    dir.write("text", bytes_of(text_of(ENTRIES)));
    const std::string folder = dir.path().string();
    ASSERT_EQ(std::system(("mkenvimage -r -p 0 -s " + hex_text(size) + " -o '" + folder + "/block' '" +
                           folder + "/text'")
                              .c_str()),
              0);

    ByteVector block = dir.read("block");
    ASSERT_EQ(block.size(), size);
    block[4] = 0x03;  // the flag byte is spi.bin's
    const ByteVector packed = dir.read("spi-new.bin");
    const ByteVector base = dir.read("spi.bin");
    const auto end = 0x60000 + static_cast<std::ptrdiff_t>(size);
    EXPECT_TRUE(ByteVector(packed.begin() + 0x60000, packed.begin() + end) == block);
    EXPECT_TRUE(std::equal(packed.begin() + end, packed.end(), base.begin() + end));
}

TEST_P(BootLoaderTools, FwPrintenvReadsExactlyTheEntries)
{
    if (!installed("fw_printenv")) {
        GTEST_SKIP() << "fw_printenv is not installed (Debian package libubootenv-tool)";
    }
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(pack_entries(dir, GetParam()));
    auto expected = ENTRIES;
    std::sort(expected.begin(), expected.end());  // it prints them sorted by name
    EXPECT_EQ(printed_environment(dir, GetParam()), text_of(expected));
}

INSTANTIATE_TEST_SUITE_P(Sizes, BootLoaderTools,
                         ::testing::Values(0x400U, 0x2000U, 0x3C00U, 0x4000U, 0x10000U),
                         [](const auto& info) { return hex_text(info.param); });

// A board that never saved its environment (its block erased): whatever size it has, fw_printenv
// told that size reads the edit; and a second round (the new image cut, edited, packed) keeps it so.
TEST(BootLoaderToolsOnAnUnknownSize, FwPrintenvReadsTheEditAtEverySize)
{
    if (!installed("fw_printenv")) {
        GTEST_SKIP() << "fw_printenv is not installed (Debian package libubootenv-tool)";
    }
    ByteVector image = sample().image;
    std::fill(image.begin() + 0x60000, image.begin() + 0x70000, 0xFF);
    auto expected = ENTRIES;
    for (const char* added : {"", "serverip=10.0.0.1"}) {
        const ScratchDir dir;
        dir.write("spi.bin", image);
        ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
        if (*added != 0) {
            expected.emplace_back(added);
        }
        dir.write("env_uboot", bytes_of(text_of(expected)));
        const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});
        ASSERT_EQ(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find(*added == 0
                                      ? " spi.bin environment checksum does not match"
                                      : " spi.bin environment checksum matches at every size from 0x400 "
                                        "to 0x10000 (a block made for a board of unknown size)"),
                  std::string::npos)
            << run.output;
        auto sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        for (const std::size_t size : {0x400U, 0x2000U, 0x4000U, 0x8000U, 0x10000U}) {
            EXPECT_EQ(printed_environment(dir, size), text_of(sorted)) << hex_text(size);
        }
        image = dir.read("spi-new.bin");
    }
}

// The sample with its environment block erased, cut, and ENTRIES packed into it: a block made
// for a board of unknown size, in spi-new.bin.
void pack_for_an_unknown_size(const ScratchDir& dir)
{
    ByteVector image = sample().image;
    std::fill(image.begin() + 0x60000, image.begin() + 0x70000, 0xFF);
    dir.write("spi.bin", image);
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    dir.write("env_uboot", bytes_of(text_of(ENTRIES)));
    ASSERT_EQ(run_tool(dir.path(), {.program = Program::TessolanPack}).exit_code, 0);
}

// A block packed for a board of unknown size, flashed to a board of 0x2000 bytes whose second copy
// is at 0x40000, and saved there by fw_setenv: the next cut follows the saved copy, and an edit of
// it is packed where fw_printenv, told both copies, reads it with the board's saved value.
TEST(BootLoaderToolsOnAnUnknownSize, ACopySavedAtTheBoardsSizeIsFollowed)
{
    if (!installed("fw_printenv") || !installed("fw_setenv")) {
        GTEST_SKIP() << "fw_printenv and fw_setenv are not installed (Debian package libubootenv-tool)";
    }
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(pack_for_an_unknown_size(dir));
    const std::string folder = dir.path().string();
    dir.write("fw_env.config",
              bytes_of(folder + "/spi-new.bin 0x60000 0x2000\n" + folder + "/spi-new.bin 0x40000 0x2000\n"));
    const std::string config = " -c '" + folder + "/fw_env.config'";
    ASSERT_EQ(std::system(("fw_setenv" + config + " serverip 10.0.0.9").c_str()), 0);
    ASSERT_EQ(output_of("fw_printenv" + config + " serverip"), "serverip=10.0.0.9\n");

    dir.write("spi.bin", dir.read("spi-new.bin"));
    const ToolRun cut = run_tool(dir.path());
    ASSERT_EQ(cut.exit_code, 0);
    EXPECT_NE(cut.output.find(" env_uboot: the board boots the environment copy at 0x40000"),
              std::string::npos)
        << cut.output;
    const ByteVector text = dir.read("env_uboot");
    EXPECT_NE(std::string(text.begin(), text.end()).find("serverip=10.0.0.9\n"), std::string::npos);
    dir.write("env_uboot", with_bootdelay_edited(text));
    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(output_of("fw_printenv" + config + " bootdelay serverip"), "bootdelay=7\nserverip=10.0.0.9\n");
}

// A block packed for a board of unknown size, flashed to a board of `size` bytes whose second copy
// lies inside the block's 0x10000 bytes, and saved there by the board's own rule: the new copy
// with the active flag, the block's flag set to obsolete. The save breaks the old block at every
// size that reaches the copy, and it still holds at the smaller ones: the next cut follows the
// saved copy all the same, and an edit is packed at the board's size, where fw_printenv, told both
// copies, reads it with the board's saved value.
struct SaveInsideTheBlock {
    std::size_t size;
    std::size_t copy;
    friend void PrintTo(const SaveInsideTheBlock& value, std::ostream* out)
    {
        *out << hex_text(value.size) << " at " << hex_text(value.copy);
    }
};

class BoardSaveInsideTheBlock : public ::testing::TestWithParam<SaveInsideTheBlock> {};

TEST_P(BoardSaveInsideTheBlock, IsFollowedByTheCutAndTheEditPacksAtTheBoardsSize)
{
    if (!installed("fw_printenv")) {
        GTEST_SKIP() << "fw_printenv is not installed (Debian package libubootenv-tool)";
    }
    const auto [size, copy] = GetParam();
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(pack_for_an_unknown_size(dir));

    ByteVector saved = dir.read("spi-new.bin");
    std::string entries;
    for (const auto& entry : ENTRIES) {
        entries += entry + '\0';
    }
    entries += "serverip=10.0.0.9";
    entries += '\0';
    saved = placed(std::move(saved), copy, redundant_copy(entries, size, 0x01));
    saved[0x60004] = 0x00;
    dir.write("spi.bin", saved);

    const ToolRun cut = run_tool(dir.path());
    ASSERT_EQ(cut.exit_code, 0);
    EXPECT_NE(cut.output.find(" env_uboot: the board boots the environment copy at " + hex_text(copy) +
                              " (flag 0x01; the one at 0x60000 has 0x00); env_uboot holds it"),
              std::string::npos)
        << cut.output;
    const ByteVector text = dir.read("env_uboot");
    ASSERT_NE(std::string(text.begin(), text.end()).find("serverip=10.0.0.9\n"), std::string::npos);
    dir.write("env_uboot", with_bootdelay_edited(text));
    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find(" spi.bin environment: two copies of " + hex_text(size) +
                              " bytes, at 0x60000 and " + hex_text(copy) + "; the board boots the one at " +
                              hex_text(copy)),
              std::string::npos)
        << run.output;

    const std::string folder = dir.path().string();
    dir.write("fw_env.config", bytes_of(folder + "/spi-new.bin 0x60000 " + hex_text(size) + "\n" + folder +
                                        "/spi-new.bin " + hex_text(copy) + " " + hex_text(size) + "\n"));
    EXPECT_EQ(output_of("fw_printenv -c '" + folder + "/fw_env.config' bootdelay serverip"),
              "bootdelay=7\nserverip=10.0.0.9\n");
}

INSTANTIATE_TEST_SUITE_P(
    Boards, BoardSaveInsideTheBlock,
    ::testing::Values(SaveInsideTheBlock{0x1000, 0x68000}, SaveInsideTheBlock{0x1000, 0x64000},
                      SaveInsideTheBlock{0x2000, 0x64000}, SaveInsideTheBlock{0x2000, 0x6C000},
                      SaveInsideTheBlock{0x4000, 0x6C000}, SaveInsideTheBlock{0x4000, 0x68000}),
    [](const auto& info) { return hex_text(info.param.size) + "At" + hex_text(info.param.copy); });

// The cut, one entry edited, the way back: the value with line feeds and the one ending with a
// CR are what the boot loader reads, as they were.
TEST(BootLoaderToolsOnTheCut, FwPrintenvReadsUntouchedValuesWithLineFeedsAsTheyWere)
{
    if (!installed("fw_printenv")) {
        GTEST_SKIP() << "fw_printenv is not installed (Debian package libubootenv-tool)";
    }
    const ScratchDir dir;
    dir.write("spi.bin", with_environment(sample().image, SCRIPT_ENTRIES));
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    ByteVector text = dir.read("env_uboot");
    ASSERT_EQ(text[10], '3');
    text[10] = '0';
    dir.write("env_uboot", text);
    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});
    ASSERT_EQ(run.exit_code, 0) << run.output;

    EXPECT_EQ(printed_environment(dir), "bootcmd=run script\nbootdelay=0\ncrval=x\r\n"
                                        "script=echo hi\nsetenv bootargs console\n\nboot\n");
}

// The CR rules of env_uboot, as fw_printenv reads the result: a value that holds CR LF, in a file
// saved with Windows line ends and one entry edited, keeps its own bytes; a line of a CR alone in a
// file of mixed line ends is empty, and the other CRs stay in their values.
struct CarriageReturns {
    const char* name;
    std::function<std::string(const std::string&)> resave;  // from the text tessolan wrote
    std::string printed;
    friend void PrintTo(const CarriageReturns& value, std::ostream* out) { *out << value.name; }
};

class BootLoaderToolsOnCarriageReturns : public ::testing::TestWithParam<CarriageReturns> {};

TEST_P(BootLoaderToolsOnCarriageReturns, FwPrintenvReadsWhatTheRulesSay)
{
    if (!installed("fw_printenv")) {
        GTEST_SKIP() << "fw_printenv is not installed (Debian package libubootenv-tool)";
    }
    using namespace std::string_literals;
    const ScratchDir dir;
    dir.write("spi.bin", with_environment(sample().image,
                                          "bootdelay=3\0script=echo a\r\necho b\0bootcmd=run script\0\0"s));
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    const ByteVector cut = dir.read("env_uboot");
    dir.write("env_uboot", bytes_of(GetParam().resave(std::string(cut.begin(), cut.end()))));
    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(printed_environment(dir), GetParam().printed);
}

// Every LF that has no CR before it given one, as Notepad saves the file, with bootdelay edited.
std::string saved_by_notepad(const std::string& text)
{
    std::string saved;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            saved += '\r';
        }
        saved += text[i];
    }
    saved.replace(saved.find("bootdelay=3"), 11, "bootdelay=0");
    return saved;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BootLoaderToolsOnCarriageReturns,
    ::testing::Values(CarriageReturns{"ValueWithCrLfUnderWindowsLineEnds", saved_by_notepad,
                                      "bootcmd=run script\nbootdelay=0\nscript=echo a\r\necho b\n"},
                      CarriageReturns{"CrAloneInAFileWithMixedLineEnds",
                                      [](const std::string& text) {
                                          return "bootdelay=0\r\n\r\n" + text.substr(text.find("bootcmd"));
                                      },
                                      "bootcmd=run script\nbootdelay=0\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every board of the table whose edit is packed: fw_printenv, told where the board keeps its
// copies, reads exactly the edited entries from spi-new.bin.
class BootLoaderToolsOnTheBoards : public ::testing::TestWithParam<EnvironmentBoard> {};

TEST_P(BootLoaderToolsOnTheBoards, FwPrintenvReadsTheEditedEntries)
{
    const EnvironmentBoard& board = GetParam();
    if (!installed("fw_printenv")) {
        GTEST_SKIP() << "fw_printenv is not installed (Debian package libubootenv-tool)";
    }
    const ScratchDir dir;
    dir.write("spi.bin", *board.image);
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    const ByteVector text = with_bootdelay_edited(dir.read("env_uboot"));
    dir.write("env_uboot", text);
    if (board.change_parts) {
        board.change_parts(dir);
    }
    ASSERT_EQ(run_tool(dir.path(), {.program = Program::TessolanPack}).exit_code, 0);

    const std::string image = dir.path().string() + "/spi-new.bin";
    const std::string size = " " + hex_text(board.size) + "\n";
    std::string config = image + " 0x60000" + size;
    if (board.other != 0) {
        config += image + " " + hex_text(board.other) + size;
    } else if (board.header == 5) {
        dir.write("erased", ByteVector(board.size, 0xFF));
        config += dir.path().string() + "/erased 0x0" + size;
    }
    dir.write("fw_env.config", bytes_of(config));
    std::vector<std::string> expected;
    std::string line;
    for (const std::uint8_t b : text) {
        if (b == '\n') {
            expected.push_back(line + "\n");
            line.clear();
        } else {
            line += static_cast<char>(b);
        }
    }
    std::sort(expected.begin(), expected.end());
    std::string printed;
    for (const auto& entry : expected) {
        printed += entry;
    }
    EXPECT_EQ(output_of("fw_printenv -c '" + dir.path().string() + "/fw_env.config'"), printed);
}

std::vector<EnvironmentBoard> boards_that_take_the_edit()
{
    std::vector<EnvironmentBoard> boards;
    std::copy_if(environment_boards().begin(), environment_boards().end(), std::back_inserter(boards),
                 [](const EnvironmentBoard& board) {
                     return board.pack_lines.back() == "all done, press any key to quit";
                 });
    return boards;
}

INSTANTIATE_TEST_SUITE_P(Boards, BootLoaderToolsOnTheBoards, ::testing::ValuesIn(boards_that_take_the_edit()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessolan::testing
