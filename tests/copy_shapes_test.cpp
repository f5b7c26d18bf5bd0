// Copies as the board's own load takes them, over files in memory: a block whose checksum holds is
// a copy whatever its data starts with, so the cut follows the copy the board boots and an edit is
// packed where the board boots it; a block a part brings that the board would boot is refused; an
// erased block and a broken one say that the board starts with its built-in environment.

#include "environment_images.hpp"
#include "recording_console.hpp"
#include "run_expectations.hpp"
#include "test_bytes.hpp"

#include "app/pack_run.hpp"
#include "app/run.hpp"
#include "env_text/cut_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace tessolan::testing {
namespace {

using namespace std::string_literals;

constexpr std::size_t SIZE = 0x4000;
const std::string OLDER = "bootcmd=run old\0bootdelay=1\0"s;
const std::string REST = "bootdelay=3\0bootcmd=boot\0"s;

// How the data of the newer copy starts.
struct Shape {
    const char* name;
    std::string data;
    friend void PrintTo(const Shape& value, std::ostream* out) { *out << value.name; }
};

const Shape SHAPES[] = {
    {"Comment", "#note\0"s + REST},
    {"Blank", " lead=1\0"s + REST},
    {"Tab", "\tlead=1\0"s + REST},
    {"EmptyEnvironment", "\0"s},
    {"NameOutsideAscii", "\xE9t\xE9=1\0"s + REST},
    {"NameWithoutEquals", "bare\0"s + REST},
    {"NameOf300Bytes", std::string(300, 'n') + "=1\0"s + REST},
};

// The flags of the block at 0x60000 and of the newer copy at 0x68000.
struct Flags {
    std::uint8_t first;
    std::uint8_t second;
};
constexpr Flags FLAGS[] = {{0x01, 0x02}, {0x00, 0x01}};

// "0x05": a flag as the lines give it.
std::string flag_text(std::uint8_t flag)
{
    constexpr const char* DIGITS = "0123456789ABCDEF";
    return std::string("0x") + DIGITS[flag >> 4] + DIGITS[flag & 0x0F];
}

std::string flags_name(const Flags& flags)
{
    return "Flags" + std::to_string(flags.first) + "And" + std::to_string(flags.second);
}

// What the board's import makes of `text`'s lines taken as entries: the model of environment_images.
std::optional<std::map<std::string, std::string>> imported_text(const ByteVector& text)
{
    ByteVector data;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (i > start) {
                data.insert(data.end(), text.begin() + static_cast<std::ptrdiff_t>(start),
                            text.begin() + static_cast<std::ptrdiff_t>(i));
                data.push_back(0);
            }
            start = i + 1;
        }
    }
    data.insert(data.end(), {0, 0});
    return model_import(data, 0, data.size());
}

class CopyShape : public ::testing::TestWithParam<std::tuple<Shape, Flags>> {};

TEST_P(CopyShape, IsCutFromTheCopyTheBoardBootsAndAnEditPacksWhereBothRulesBootIt)
{
    const auto& [shape, flags] = GetParam();
    const ByteVector image = sample_with_copies({{0x60000, redundant_copy(OLDER, SIZE, flags.first)},
                                                 {0x68000, redundant_copy(shape.data, SIZE, flags.second)}});
    MemoryFiles files;
    files.file("spi.bin") = image;
    RecordingConsole cut;
    ASSERT_EQ(run(files, cut), 0);
    EXPECT_EQ(files.file("env_uboot"),
              entries_text(environment_entries(std::span(image).subspan(0x68005, SIZE - 5))));
    EXPECT_NE(
        std::ranges::find(cut.lines, " env_uboot: the board boots the environment copy at 0x68000 (flag " +
                                         flag_text(flags.second) + "; the one at 0x60000 has " +
                                         flag_text(flags.first) + "); env_uboot holds it"),
        cut.lines.end())
        << ::testing::PrintToString(cut.lines);

    ByteVector& text = files.file("env_uboot");
    const std::string added = "edited=1\n";
    text.insert(text.end(), added.begin(), added.end());
    RecordingConsole packed;
    ASSERT_EQ(pack_run(files, packed, PackMode::Write), 0) << ::testing::PrintToString(packed.lines);
    const ByteVector& after = files.file("spi-new.bin");
    const auto expected = imported_text(text);
    ASSERT_TRUE(expected && expected->at("edited") == "1");
    for (const bool older : {false, true}) {
        const auto booted = model_boots(after, 0x60000, 0x68000, SIZE, older);
        ASSERT_TRUE(booted) << "older rule: " << older;
        EXPECT_EQ(model_import(after, *booted + 5, *booted + SIZE), expected) << "older rule: " << older;
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, CopyShape,
                         ::testing::Combine(::testing::ValuesIn(SHAPES), ::testing::ValuesIn(FLAGS)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    flags_name(std::get<1>(info.param));
                         });

// A u-boot.bin of 0x42000 bytes that brings a block holding as a copy at 0x40000, over spi.bin
// whose block at 0x60000 is `base`: refused whenever a rule would boot it, with the line that names
// the block.
struct Brought {
    const char* name;
    ByteVector base;
    bool edited;    // env_uboot edited too, so that a new environment is packed and checked
    bool any_size;  // the brought block holds at every size; else at 0x2000
    std::uint8_t flag;
    std::string refusal;
    friend void PrintTo(const Brought& value, std::ostream* out) { *out << value.name; }
};

class BroughtBlock : public ::testing::TestWithParam<std::tuple<Brought, Shape>> {};

TEST_P(BroughtBlock, ThatTheBoardWouldBootIsRefused)
{
    const auto& [brought, shape] = GetParam();
    MemoryFiles files;
    files.file("spi.bin") = sample_with_copies({{0x60000, brought.base}});
    RecordingConsole cut;
    ASSERT_EQ(run(files, cut), 0);
    ByteVector part = files.file("spi.bin");
    part.resize(0x42000);
    const ByteVector copy = brought.any_size ? copy_for_any_size(shape.data, brought.flag)
                                             : redundant_copy(shape.data, 0x2000, brought.flag);
    std::copy(copy.begin(), copy.end(), part.begin() + 0x40000);
    files.file("u-boot.bin") = part;
    if (brought.edited) {
        const std::string added = "edited=1\n";
        files.file("env_uboot").insert(files.file("env_uboot").end(), added.begin(), added.end());
    }

    RecordingConsole packed;
    EXPECT_EQ(pack_run(files, packed, PackMode::Write), 1);
    EXPECT_FALSE(files.holds_file("spi-new.bin"));
    const auto& lines = packed.lines;
    EXPECT_NE(std::ranges::find(lines, " u-boot.bin: brings a block at 0x40000 that holds as an environment "
                                       "copy (flag " +
                                           flag_text(brought.flag) + ")"),
              lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_EQ(std::ranges::count(lines, brought.refusal), 1) << ::testing::PrintToString(lines);
}

ByteVector broken_block()
{
    ByteVector block = redundant_copy(OLDER, 0x2000, 0x01);
    block[0] ^= 0x01;
    return block;
}

const Brought BROUGHT[] = {
    {"NoChecksumInSpiBin", broken_block(), false, false, 0x01,
     " u-boot.bin not packed: the board would boot the block it brings at 0x40000 in place of its built-in "
     "environment"},
    {"ErasedBlockInSpiBin", ByteVector(0x10000, 0xFF), false, false, 0x01,
     " u-boot.bin not packed: the board would boot the block it brings at 0x40000 in place of its built-in "
     "environment"},
    {"NewerThanSpiBinsBlock", redundant_copy(OLDER, 0x2000, 0x01), false, false, 0x05,
     " env_uboot not packed: the board would boot the environment copy at 0x40000 (flag 0x05 against 0x01 "
     "at 0x60000)"},
    // The new block holds at every size, and only a board of 0x2000 bytes finds the brought copy.
    {"NoChecksumInSpiBinAndAnEdit", broken_block(), true, false, 0x05,
     " env_uboot not packed: the board would boot the environment copy at 0x40000 (flag 0x05 against 0x01 "
     "at 0x60000)"},
    // A brought block that holds at every size the new one is made for: the reason is said once.
    {"ForAnySizeBesideAnEditForAnySize", broken_block(), true, true, 0x05,
     " env_uboot not packed: the board would boot the environment copy at 0x40000 (flag 0x05 against 0x01 "
     "at 0x60000)"},
};

INSTANTIATE_TEST_SUITE_P(Blocks, BroughtBlock,
                         ::testing::Combine(::testing::ValuesIn(BROUGHT), ::testing::ValuesIn(SHAPES)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// The pack of `parts` (name, then its bytes made from spi.bin's) over `image`, after a cut: exit 1,
// nothing written, and `lines` said in that order.
void expect_refused_pack(const ByteVector& image,
                         const std::vector<std::pair<std::string, ByteVector>>& parts,
                         const std::vector<std::string>& lines)
{
    MemoryFiles files;
    files.file("spi.bin") = image;
    RecordingConsole cut;
    ASSERT_EQ(run(files, cut), 0);
    for (const auto& [name, bytes] : parts) {
        files.file(name) = bytes;
    }
    RecordingConsole packed;
    EXPECT_EQ(pack_run(files, packed, PackMode::Write), 1);
    EXPECT_FALSE(files.holds_file("spi-new.bin"));
    const auto first = std::ranges::find(packed.lines, lines.front());
    ASSERT_NE(first, packed.lines.end()) << ::testing::PrintToString(packed.lines);
    const auto said = std::min(lines.size(), static_cast<std::size_t>(packed.lines.end() - first));
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(said)), lines);
}

ByteVector with_bytes(ByteVector image, std::size_t offset, const ByteVector& bytes)
{
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    return image;
}

ByteVector slice(const ByteVector& image, std::size_t from, std::size_t to)
{
    return {image.begin() + static_cast<std::ptrdiff_t>(from),
            image.begin() + static_cast<std::ptrdiff_t>(to)};
}

// spi.bin holds more copies than a board keeps, so nothing says which the board boots; the parts
// leave the block at 0x60000 and one that u-boot.bin brings, of the same flag, which only older
// boot loaders boot: still refused, in the part's own region.
TEST(BroughtBlockOnlyOlderBootLoadersBoot, IsRefused)
{
    const ByteVector copy = redundant_copy(REST, 0x2000, 0x01);
    const ByteVector image = sample_with_copies({{0x40000, copy}, {0x60000, copy}, {0x80000, copy}});
    const ByteVector brought = redundant_copy(OLDER, 0x2000, 0x01);
    expect_refused_pack(
        image,
        {{"u-boot.bin", with_bytes(slice(image, 0, 0x42000), 0x40000, brought)},
         {"w-load.bin", with_bytes(slice(image, 0x70000, image.size()), 0x10000, ByteVector(0x2000, 0xFF))}},
        {" u-boot.bin: brings a block at 0x40000 that holds as an environment copy (flag 0x01)",
         " u-boot.bin not packed: boot loaders up to 2015.04 would boot the block it brings at 0x40000 in "
         "place of spi.bin's environment copies"});
}

// A block the loader image's part brings is refused in its region, named as that part's.
TEST(BroughtBlockOfTheLoaderImage, IsRefusedInItsRegion)
{
    ByteVector image = sample_with_copies({{0x60000, redundant_copy(REST, 0x2000, 0x01)}});
    image[0x60000] ^= 0x01;  // no checksum holds: the board starts with its built-in environment
    expect_refused_pack(
        image,
        {{"w-load.bin",
          with_bytes(slice(image, 0x70000, image.size()), 0x10000, redundant_copy(OLDER, 0x2000, 0x01))}},
        {" w-load.bin: brings a block at 0x80000 that holds as an environment copy (flag 0x01)",
         " w-load.bin not packed: the board would boot the block it brings at 0x80000 in place of its "
         "built-in environment"});
}

// An edit refused by the boot check, on a board whose second copy lies in the environment's block:
// the change lines stay, and neither the packed line nor the marking of the copy it would have
// replaced is said.
TEST(EditRefusedByTheBootCheck, KeepsItsChangesAndSaysNothingItWouldHaveDone)
{
    MemoryFiles files;
    files.file("spi.bin") = sample_with_copies(
        {{0x60000, redundant_copy(OLDER, 0x2000, 0x02)}, {0x62000, redundant_copy(OLDER, 0x2000, 0x01)}});
    RecordingConsole cut;
    ASSERT_EQ(run(files, cut), 0);
    ByteVector part = files.file("spi.bin");
    part.resize(0x42000);
    const ByteVector copy = redundant_copy(OLDER, 0x2000, 0x05);
    std::copy(copy.begin(), copy.end(), part.begin() + 0x40000);
    files.file("u-boot.bin") = part;
    const std::string added = "edited=1\n";
    files.file("env_uboot").insert(files.file("env_uboot").end(), added.begin(), added.end());

    RecordingConsole packed;
    EXPECT_EQ(pack_run(files, packed, PackMode::Write), 1);
    std::vector<std::string> said;
    std::ranges::copy_if(packed.lines, std::back_inserter(said),
                         [](const std::string& line) { return line.starts_with(" env_uboot"); });
    EXPECT_EQ(said, (std::vector<std::string>{" env_uboot: added edited",
                                              " env_uboot not packed: the board would boot the environment "
                                              "copy at 0x40000 (flag 0x05 against 0x01 at 0x60000)"}));
}

// A board that never saved its environment, and one whose block's checksum holds nowhere: the cut
// says the board starts with its built-in environment; an erased block gives an empty env_uboot,
// which the pack takes as unchanged, keeping the erased block.
TEST(BuiltInEnvironment, IsSaidByTheCutAndAnErasedBlockGivesAnEmptyEnvUboot)
{
    const struct {
        ByteVector block;
        ByteVector text;
        std::string note;
    } cases[] = {
        {ByteVector(0x10000, 0xFF),
         {},
         " env_uboot: the block at 0x60000 is erased (every byte 0xFF up to 0x6FFFF), so the board starts "
         "with its built-in environment; env_uboot is empty"},
        {broken_block(), bytes_of("bootcmd=run old\nbootdelay=1\n"),
         " env_uboot: no environment checksum holds at 0x60000 or in a copy between 0x20000 and 0xA0000, so "
         "the board starts with its built-in environment; env_uboot holds the block at 0x60000 as it stands"},
    };
    for (const auto& c : cases) {
        MemoryFiles files;
        files.file("spi.bin") = sample_with_copies({{0x60000, c.block}});
        RecordingConsole cut;
        ASSERT_EQ(run(files, cut), 0);
        EXPECT_EQ(files.file("env_uboot"), c.text);
        const auto created = std::ranges::find(cut.lines, " env_uboot created");
        ASSERT_NE(created, cut.lines.end());
        EXPECT_EQ(*std::next(created), c.note);

        RecordingConsole packed;
        ASSERT_EQ(pack_run(files, packed, PackMode::Write), 0) << ::testing::PrintToString(packed.lines);
        EXPECT_NE(std::ranges::find(packed.lines, " env_uboot unchanged"), packed.lines.end())
            << ::testing::PrintToString(packed.lines);
        EXPECT_EQ(files.file("spi-new.bin"), files.file("spi.bin"));
    }
}

// An erased block beside a copy that holds elsewhere: the board boots that copy, so env_uboot
// holds its entries, and an edit of them is packed.
TEST(BuiltInEnvironment, IsNotSaidWhereACopyHoldsBesideAnErasedBlock)
{
    MemoryFiles files;
    files.file("spi.bin") = sample_with_copies({{0x40000, redundant_copy(REST, 0x2000, 0x01)}});
    RecordingConsole cut;
    ASSERT_EQ(run(files, cut), 0);
    EXPECT_EQ(files.file("env_uboot"), bytes_of("bootdelay=3\nbootcmd=boot\n"));
    EXPECT_NE(std::ranges::find(cut.lines,
                                " env_uboot: the board boots the environment copy at 0x40000 (the one "
                                "at 0x60000 does not match its checksum); env_uboot holds it"),
              cut.lines.end())
        << ::testing::PrintToString(cut.lines);

    files.file("env_uboot") = bytes_of("bootdelay=0\nbootcmd=boot\n");
    RecordingConsole packed;
    ASSERT_EQ(pack_run(files, packed, PackMode::Write), 0) << ::testing::PrintToString(packed.lines);
    const ByteVector& after = files.file("spi-new.bin");
    const auto booted = model_boots(after, 0x60000, 0x40000, 0x2000, false);
    ASSERT_TRUE(booted);
    EXPECT_EQ(model_import(after, *booted + 5, *booted + 0x2000)->at("bootdelay"), "0");
}

}  // namespace
}  // namespace tessolan::testing
