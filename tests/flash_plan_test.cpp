// The way out to the chip, with the built tessolan-pack: the flashrom layout of the sectors an
// edit changes, and the chip read back after flashing compared with spi-new.bin.

#include "run_expectations.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

// spi.bin, the parts cut from it, and env_uboot with bootdelay edited.
void edited_sample(const ScratchDir& dir)
{
    // The parts are the sample's own bytes, so the environment alone differs from what spi.bin
    // holds until a test changes more.
    dir.write("spi.bin", sample().image);
    dir.write("u-boot.bin", sample().boot_loader);
    dir.write("w-load.bin", sample().loader);
    std::string text(sample().environment.begin(), sample().environment.end());
    // Both texts are 11 characters long, so one digit changes and no later entry moves. If the
    // sample held no bootdelay=3, find() would give npos and replace() would throw
    // std::out_of_range, so a test could not go on with an unedited environment.
    text.replace(text.find("bootdelay=3"), 11, "bootdelay=0");
    dir.write("env_uboot", bytes_of(text));
}

// Each call is a new process started in the folder, so two calls share nothing but the files
// there. That lets a test plan first and pack afterwards.
ToolRun pack_with(const ScratchDir& dir, std::vector<std::string> arguments)
{
    return ToolProcess(dir.path(), {.program = Program::TessolanPack, .arguments = std::move(arguments)})
        .finish();
}

std::string unix_lines(std::string text)
{
    // After an erase the search goes on from the same index, because the next character has moved
    // into it; stepping past it would leave the second of two carriage returns in a row.
    for (auto at = text.find('\r'); at != std::string::npos; at = text.find('\r', at)) {
        text.erase(at, 1);
    }
    return text;
}

struct Layout {
    const char* name;
    std::function<void(const ScratchDir&)> edit;  // after edited_sample()
    std::size_t runs;
    friend void PrintTo(const Layout& value, std::ostream* out) { *out << value.name; }
};

class FlashromLayout : public ::testing::TestWithParam<Layout> {};

// Every line is "start:end name", eight hex digits each, on 4 KiB sectors; the runs hold every
// differing byte and no sector without one, so spi.bin with them laid over from spi-new.bin is
// spi-new.bin. The layout is planned as --check plans, and writes nothing.
TEST_P(FlashromLayout, NamesTheSectorsThatHoldEveryChangeAndNoOther)
{
    const ScratchDir dir;
    edited_sample(dir);
    GetParam().edit(dir);
    const auto before = contents(dir);
    const ToolRun layout = pack_with(dir, {"--flashrom-layout"});
    EXPECT_EQ(layout.exit_code, 0);
    EXPECT_TRUE(contents(dir) == before) << "the layout wrote a file";

    // The real pack has to come second: it writes spi-new.bin, which would upset the comparison of
    // the folder above.
    ASSERT_EQ(pack_with(dir, {}).exit_code, 0);
    const ByteVector packed = dir.read("spi-new.bin");
    ByteVector laid = sample().image;
    // getline() splits at the line feed alone and regex_match() must match the entire line, so a
    // carriage return left at the end would fail the format.
    std::istringstream lines(unix_lines(layout.output));
    const std::regex format("([0-9a-f]{8}):([0-9a-f]{8}) (changed[0-9]+)");
    std::size_t runs = 0;
    for (std::string line; std::getline(lines, line); ++runs) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, format)) << line;
        const std::size_t first = std::stoul(parts[1], nullptr, 16);
        // The end is inclusive: a run of the one sector at 0x60000 reads 00060000:00060fff, and
        // 0x60fff + 1 = 0x61000 is a multiple of 0x1000.
        const std::size_t last = std::stoul(parts[2], nullptr, 16);
        EXPECT_EQ(first % 0x1000, 0U) << line;
        EXPECT_EQ((last + 1) % 0x1000, 0U) << line;
        EXPECT_EQ(parts[3], "changed" + std::to_string(runs + 1));
        // Comparing with the inclusive end is enough: for 0x60000 to 0x61fff the loop visits
        // 0x60000 and 0x61000 and stops at 0x62000. An unchanged sector inside a run fails here,
        // so two changes with such a sector between them need two runs.
        for (std::size_t sector = first; sector < last; sector += 0x1000) {
            EXPECT_FALSE(std::equal(packed.begin() + static_cast<std::ptrdiff_t>(sector),
                                    packed.begin() + static_cast<std::ptrdiff_t>(sector + 0x1000),
                                    sample().image.begin() + static_cast<std::ptrdiff_t>(sector)))
                << "no byte differs in the sector at " << hex_text(sector);
        }
        std::copy(packed.begin() + static_cast<std::ptrdiff_t>(first),
                  packed.begin() + static_cast<std::ptrdiff_t>(last + 1),
                  laid.begin() + static_cast<std::ptrdiff_t>(first));
    }
    // Empty output would skip the loop and leave runs at 0 and laid equal to the old image, so
    // both checks here would fail.
    EXPECT_EQ(runs, GetParam().runs);
    EXPECT_TRUE(laid == packed) << "the runs miss a changed byte";
}

INSTANTIATE_TEST_SUITE_P(Edits, FlashromLayout,
                         ::testing::Values(Layout{"EnvironmentAlone", [](const ScratchDir&) {}, 1},
                                           Layout{"EnvironmentAndALoaderByteFarAway",
                                                  [](const ScratchDir& d) {
                                                      ByteVector loader = sample().loader;
                                                      // Offset 0x2F0123 of w-load.bin is 0x360123 in the
                                                      // chip image, as the loader image starts at 0x70000.
                                                      // That is far from the environment at 0x60000, hence
                                                      // two runs. Flipping a bit changes the byte whatever
                                                      // it was.
                                                      loader[0x2F0123] ^= 0x40;
                                                      d.write("w-load.bin", loader);
                                                  },
                                                  2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the pack would make no spi-new.bin the layout says why and exits 1; where spi-new.bin
// would be spi.bin, it prints nothing, says so and exits 0.
TEST(FlashromLayout, SaysWhyWhereThereIsNothingToLayOut)
{
    const ScratchDir dir;
    edited_sample(dir);
    dir.write("env_uboot", bytes_of("bootdelay\n"));
    const ToolRun refused = pack_with(dir, {"--flashrom-layout"});
    EXPECT_EQ(refused.exit_code, 1);
    // The captured output is for layout lines alone, so it stays empty although a reason is given.
    EXPECT_EQ(refused.output, "");

    // The sample's own environment takes back the edit, and the other two parts were never
    // changed, so the pack would rebuild spi.bin byte for byte.
    dir.write("env_uboot", sample().environment);
    const ToolRun same = pack_with(dir, {"--flashrom-layout"});
    EXPECT_EQ(same.exit_code, 0);
    EXPECT_EQ(same.output, "");
    EXPECT_FALSE(fs::exists(dir / "spi-new.bin"));
}

// A chip read back after flashing, and what --verify says of it.
struct ReadBackCase {
    const char* name;
    std::function<void(const ScratchDir&, const ByteVector& packed)> read_back;  // into readback.bin
    int exit_code;
    // In printed order, without line endings. An empty list means that the output must be empty
    // too, as for a missing file or a folder.
    std::vector<std::string> lines;
    friend void PrintTo(const ReadBackCase& value, std::ostream* out) { *out << value.name; }
};

class ReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBack, IsComparedWithTheNewImageAndTheCauseSaid)
{
    const ScratchDir dir;
    edited_sample(dir);
    ByteVector loader = sample().loader;
    loader[0x2F0123] ^= 0x40;  // the sector at 0x360000 changes
    dir.write("w-load.bin", loader);
    ASSERT_EQ(pack_with(dir, {}).exit_code, 0);
    // Each case builds its chip from the bytes just packed. This comes before the snapshot, which
    // therefore includes readback.bin.
    GetParam().read_back(dir, dir.read("spi-new.bin"));
    const auto before = contents(dir);

    const ToolRun run = pack_with(dir, {"--verify", "readback.bin"});

    EXPECT_EQ(run.exit_code, GetParam().exit_code);
    std::string expected;
    for (const auto& line : GetParam().lines) {
        expected += line + "\n";
    }
    EXPECT_EQ(unix_lines(run.output), expected);
    EXPECT_TRUE(contents(dir) == before) << "--verify wrote a file";
}

// The image is taken by value, so the caller's const bytes stay as they are and a changed copy is
// returned.
ByteVector with(ByteVector image, const std::function<void(ByteVector&)>& change)
{
    change(image);
    return image;
}

// In each case the pack has changed the environment from 0x60000 and one loader byte at 0x360123.
// For a chip that still holds spi.bin, that loader byte is one of the 6 reported and the other 5
// are in the environment.
INSTANTIATE_TEST_SUITE_P(
    ReadBacks, ReadBack,
    ::testing::Values(
        ReadBackCase{"Equal",
                     [](const ScratchDir& d, const ByteVector& packed) { d.write("readback.bin", packed); },
                     0,
                     {" readback.bin: the same bytes as spi-new.bin: the chip holds the new image"}},
        ReadBackCase{
            "StillSpiBin",
            [](const ScratchDir& d, const ByteVector&) { d.write("readback.bin", sample().image); },
            1,
            {" readback.bin: still spi.bin's bytes where spi-new.bin differs: 6 bytes, from 0x60000 to "
             "0x360123, in the environment and the loader image (nothing was written there: write "
             "protection?)"}},
        ReadBackCase{
            "ChangedSectorErased",
            [](const ScratchDir& d, const ByteVector& packed) {
                d.write("readback.bin", with(packed, [](ByteVector& b) {
                            // The end is exclusive: 0x61000 - 0x60000 = 0x1000, the 4096 bytes up
                            // to 0x60FFF that the message names.
                            std::fill(b.begin() + 0x60000, b.begin() + 0x61000, 0xFF);
                        }));
            },
            1,
            // The sample's environment fills its first sector: none of its bytes is 0xFF.
            {" readback.bin: sectors that read all 0xFF: 4096 bytes, from 0x60000 to 0x60FFF, in the "
             "environment (erased, not written)"}},
        ReadBackCase{
            "ThreeScatteredBytesInTheLoaderImage",
            [](const ScratchDir& d, const ByteVector& packed) {
                d.write("readback.bin", with(packed, [](ByteVector& b) {
                            // The three bytes share the sector at 0x360000, which the pack did
                            // change, and the edited byte at 0x360123 stays as packed. So the
                            // sector is neither erased nor still spi.bin's, just wrong in places.
                            b[0x360010] ^= 0x01;
                            b[0x360200] ^= 0x02;
                            b[0x360FFF] ^= 0x04;
                        }));
            },
            1,
            {" readback.bin: scattered bytes that differ: 3 bytes, from 0x360010 to 0x360FFF, in the "
             "loader image (a noisy read or write: read again, slower)"}},
        ReadBackCase{
            "ByteOutsideTheChange",
            [](const ScratchDir& d, const ByteVector& packed) {
                d.write("readback.bin", with(packed, [](ByteVector& b) { b[0x1000] ^= 0x01; }));
            },
            1,
            {" readback.bin: bytes that differ outside the sectors tessolan-pack changed: 1 byte, at 0x1000, "
             "in the boot loader (a bad read-back, or an erase that spilled over)"}},
        ReadBackCase{"Shorter",
                     [](const ScratchDir& d, const ByteVector& packed) {
                         // These 0x200000 bytes equal the start of the new image, so the length
                         // alone must fail the comparison.
                         d.write("readback.bin", ByteVector(packed.begin(), packed.begin() + 0x200000));
                     },
                     1,
                     {" readback.bin holds 0x200000 bytes, spi-new.bin 0x400000"}},
        ReadBackCase{"Missing", [](const ScratchDir&, const ByteVector&) {}, 1, {}},
        ReadBackCase{"Folder",
                     [](const ScratchDir& d, const ByteVector&) { fs::create_directory(d / "readback.bin"); },
                     1,
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessolan::testing
