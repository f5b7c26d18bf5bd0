// The fw_env.config that tessolan-pack --fw-env-config prints for each kind of board: a line per
// copy at the board's size, a second file for a lone copy with a flag byte, and a reason where
// nothing in spi.bin tells the board's size.

#include "environment_images.hpp"

#include "pack/fw_env_config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessolan::testing {
namespace {

using namespace std::string_literals;

// The s suffix makes a std::string that keeps the zero bytes inside the literal; built from a
// plain literal, the string would end at the first of them and hold bootcmd=boot alone.
const std::string ENTRIES = "bootcmd=boot\0bootdelay=3\0"s;

ByteVector broken(ByteVector copy)
{
    // A U-Boot environment starts with its CRC-32, so a flipped bit in the first byte breaks the
    // stored checksum while the entries stay as they were.
    copy[0] ^= 0x01;
    return copy;
}

struct Board {
    const char* name;
    std::vector<Placed> copies;  // over the sample with its block erased
    std::string config;          // empty: none is printed
    // Empty where a configuration is printed: each board below has either a text or a reason, and
    // the test compares both.
    std::string reason;
    friend void PrintTo(const Board& value, std::ostream* out) { *out << value.name; }
};

class FwEnvConfigOf : public ::testing::TestWithParam<Board> {};

TEST_P(FwEnvConfigOf, DescribesEachCopyAtTheBoardsSize)
{
    MemoryFiles files;
    files.file("spi.bin") = sample_with_copies(GetParam().copies);
    const FwEnvConfig config = fw_env_config(files);
    EXPECT_EQ(config.text, GetParam().config);
    EXPECT_EQ(config.status.reason(), GetParam().reason);
}

// A broken copy still gets its line, at the size the other copy proves: 0x2000 in the second case.
// A lone copy with a flag byte gets a second line for other.bin, whose 0x2000 bytes are the 8192
// that the printed head command makes. Where three copies are given out of order, the reason lists
// their addresses ascending.
INSTANTIATE_TEST_SUITE_P(
    Boards, FwEnvConfigOf,
    ::testing::Values(
        Board{"TwoCopies",
              {{0x60000, redundant_copy(ENTRIES, 0x8000, 0x01)},
               {0x68000, redundant_copy(ENTRIES, 0x8000, 0x00)}},
              "spi-new.bin 0x60000 0x8000\nspi-new.bin 0x68000 0x8000\n",
              ""},
        Board{"TwoCopiesTheFirstBroken",
              {{0x60000, broken(redundant_copy(ENTRIES, 0x2000, 0x01))},
               {0x70000, redundant_copy(ENTRIES, 0x2000, 0x02)}},
              "spi-new.bin 0x60000 0x2000\nspi-new.bin 0x70000 0x2000\n",
              ""},
        Board{"OneCopyWithAFlagByte",
              {{0x60000, redundant_copy(ENTRIES, 0x2000, 0x01)}},
              "spi-new.bin 0x60000 0x2000\n# make other.bin: head -c 8192 /dev/zero | tr '\\000' '\\377' > "
              "other.bin\nother.bin 0x0 0x2000\n",
              ""},
        Board{
            "SingleFormat", {{0x60000, single_copy(ENTRIES, 0x10000)}}, "spi-new.bin 0x60000 0x10000\n", ""},
        Board{"NoChecksum",
              {{0x60000, broken(redundant_copy(ENTRIES, 0x2000, 0x01))}},
              "",
              "no environment checksum holds in spi.bin, so the board's size is unknown"},
        Board{"MadeForAnySize",
              {{0x60000, copy_for_any_size(ENTRIES, 0x01)}},
              "",
              "the block at 0x60000 holds at every size, so the board's size is unknown"},
        Board{
            "MoreCopiesThanABoardKeeps",
            {{0x60000, redundant_copy(ENTRIES, 0x2000, 0x01)},
             {0x40000, redundant_copy(ENTRIES, 0x2000, 0x00)},
             {0x70000, redundant_copy(ENTRIES, 0x2000, 0x00)}},
            "",
            "spi.bin holds environment copies at 0x40000, 0x60000 and 0x70000, more than a board keeps; write "
            "the configuration by hand"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FwEnvConfig, WithoutSpiBinSaysSo)
{
    // Nothing puts a spi.bin among these files, so the read fails; the reason carries the system's
    // text for a file that does not exist, and no configuration comes with it.
    MemoryFiles files;
    const FwEnvConfig config = fw_env_config(files);
    EXPECT_EQ(config.text, "");
    EXPECT_EQ(config.status.reason(), "cannot read spi.bin: No such file or directory");
}

}  // namespace
}  // namespace tessolan::testing
