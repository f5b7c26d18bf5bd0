// What tessolan-pack checks before it writes, over files in memory: a changed binary part that
// covers the environment copy the board boots leaves the board those entries; the line that says
// what the new image changes; a run under --check writes nothing; spi.bin and each part are read
// once.

#include "environment_images.hpp"
#include "recording_console.hpp"
#include "run_expectations.hpp"
#include "test_bytes.hpp"

#include "app/pack_run.hpp"
#include "app/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

namespace tessolan::testing {
namespace {

using namespace std::string_literals;

constexpr std::size_t SIZE = 0x2000;
// The block at 0x60000 holds an older environment than the copy the board boots.
const std::string OLDER = "bootcmd=run old\0bootdelay=1\0"s;
const std::string BOOTED = "bootcmd=run new\0bootdelay=3\0serial=42\0"s;

// Code up to 0x50000, so that the boot loader tessolan cuts runs to 0x50010; then erased flash;
// the older block at 0x60000 (flag 1) and the booted copy (flag 2) at `second`, or, where
// `booted_at_block`, the booted block at 0x60000 and the older copy at `second`.
ByteVector board_booting(std::size_t second, bool booted_at_block = false)
{
    ByteVector image = sample().image;
    const ByteVector code = code_bytes(0x50000, 7);
    std::copy(code.begin(), code.end(), image.begin());
    std::fill(image.begin() + 0x50000, image.begin() + 0x70000, 0xFF);
    image = placed(std::move(image), 0x60000,
                   redundant_copy(booted_at_block ? BOOTED : OLDER, SIZE, booted_at_block ? 0x02 : 0x01));
    return placed(std::move(image), second,
                  redundant_copy(booted_at_block ? OLDER : BOOTED, SIZE, booted_at_block ? 0x01 : 0x02));
}

// The entries each rule boots from `image`, whose copies are at 0x60000 and `second`.
std::vector<std::vector<std::string>> booted_entries(const ByteVector& image, std::size_t second)
{
    std::vector<std::vector<std::string>> booted;
    for (const bool older : {false, true}) {
        const auto copy = model_boots(image, 0x60000, second, SIZE, older);
        booted.push_back(copy ? model_entries(image, *copy + 5, *copy + SIZE) : std::vector<std::string>{});
    }
    return booted;
}

struct Cut {
    MemoryFiles files;
    RecordingConsole console;
    int status = -1;
};

// tessolan cuts `image`, `edit` changes the parts as a user would, then tessolan-pack runs.
void cut_edit_and_pack(Cut& run, const ByteVector& image, const std::function<void(MemoryFiles&)>& edit,
                       PackMode mode = PackMode::Write)
{
    run.files.file("spi.bin") = image;
    RecordingConsole cut_console;
    ASSERT_EQ(tessolan::run(run.files, cut_console), 0);
    edit(run.files);
    run.files.bytes_read.clear();
    run.status = pack_run(run.files, run.console, mode);
}

struct CoveredCopy {
    const char* name;
    std::size_t second;
    std::function<void(MemoryFiles&)> edit;
    std::string line;              // what the part's region adds, the one line that names the covered copy
    bool booted_at_block = false;  // the covered copy is the older one
    friend void PrintTo(const CoveredCopy& value, std::ostream* out) { *out << value.name; }
};

class PackCheck : public ::testing::TestWithParam<CoveredCopy> {};

// env_uboot stays as cut; only a binary part changes, over a copy of the environment. Both rules
// must boot from spi-new.bin the entries the board booted from spi.bin.
TEST_P(PackCheck, ABinaryPartOverTheBootedCopyKeepsTheEntriesTheBoardBoots)
{
    const CoveredCopy& c = GetParam();
    const ByteVector image = board_booting(c.second, c.booted_at_block);
    const std::size_t booted = c.booted_at_block ? 0x60000 : c.second;
    ASSERT_EQ(booted_entries(image, c.second)[0], model_entries(image, booted + 5, booted + SIZE));
    Cut run;
    ASSERT_NO_FATAL_FAILURE(cut_edit_and_pack(run, image, c.edit));

    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run.console.lines);
    const ByteVector& packed = run.files.file("spi-new.bin");
    // Every rule boots the entries the board booted (older code booted the older copy of some).
    const auto board = booted_entries(image, c.second)[0];
    EXPECT_EQ(booted_entries(packed, c.second), decltype(booted_entries(image, c.second))({board, board}));
    EXPECT_NE(std::ranges::find(run.console.lines, c.line), run.console.lines.end())
        << ::testing::PrintToString(run.console.lines);
    const std::string copy = "copy at " + hex_text(c.second);
    EXPECT_EQ(
        std::ranges::count_if(run.console.lines,
                              [&](const std::string& line) { return line.find(copy) != std::string::npos; }),
        1)
        << ::testing::PrintToString(run.console.lines);
    EXPECT_EQ(checked_differ_line(run.console.lines, run.files.file("spi.bin"), &packed).size(),
              run.console.lines.size() - 3)
        << "the differ line and the two of the sectors to write";
}

INSTANTIATE_TEST_SUITE_P(
    Parts, PackCheck,
    ::testing::Values(
        CoveredCopy{"LongerBootLoader", 0x40000,
                    [](MemoryFiles& files) { files.file("u-boot.bin") = code_bytes(0x48000, 9); },
                    " u-boot.bin: covers the environment copy at 0x40000, which the board boots; the board "
                    "will boot spi.bin's entries from 0x60000, packed there again"},
        CoveredCopy{"BootLoaderHexEditedInsideTheCopy", 0x40000,
                    [](MemoryFiles& files) {
                        ByteVector& part = files.file("u-boot.bin");
                        ASSERT_EQ(part.size(), 0x50010U);
                        part[0x40100] ^= 0x01;
                    },
                    " u-boot.bin: covers the environment copy at 0x40000, which the board boots; the board "
                    "will boot spi.bin's entries from 0x60000, packed there again"},
        CoveredCopy{
            "LongerBootLoaderOverTheOlderCopy", 0x40000,
            [](MemoryFiles& files) { files.file("u-boot.bin") = code_bytes(0x48000, 9); },
            " u-boot.bin: covers the environment copy at 0x40000; the board will boot spi.bin's entries "
            "from 0x60000, packed there again; boards with boot loaders up to 2015.04 will boot other "
            "entries than before",
            true},
        CoveredCopy{"NewLoader", 0x80000,
                    [](MemoryFiles& files) {
                        files.file("w-load.bin") = code_bytes(files.file("w-load.bin").size(), 11);
                    },
                    " w-load.bin: covers the environment copy at 0x80000, which the board boots; the board "
                    "will boot spi.bin's entries from 0x60000, packed there again"}),
    [](const auto& info) { return std::string(info.param.name); });

// A part that brings a block holding as a newer copy: the board would boot it, so nothing is made.
TEST(PackCheckRefuses, APartThatBringsACopyTheBoardWouldBootInstead)
{
    const ByteVector image = board_booting(0x40000);
    Cut run;
    ASSERT_NO_FATAL_FAILURE(cut_edit_and_pack(run, image, [](MemoryFiles& files) {
        ByteVector& part = files.file("u-boot.bin");
        const ByteVector copy = redundant_copy("bootcmd=run evil\0"s, SIZE, 0x05);
        std::copy(copy.begin(), copy.end(), part.begin() + 0x20000);
    }));

    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(run.files.holds_file("spi-new.bin"));
    const auto& lines = run.console.lines;
    EXPECT_NE(std::ranges::find(lines,
                                " u-boot.bin: brings a block at 0x20000 that holds as an environment copy "
                                "(flag 0x05)"),
              lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_NE(std::ranges::find(lines, " env_uboot not packed: the board would boot the environment copy at "
                                       "0x20000 (flag 0x05 against 0x01 at 0x60000)"),
              lines.end())
        << ::testing::PrintToString(lines);
}

// The new image's changes in one line, with each part read once, and spi.bin once beside what its
// read's check looks at: of a sound dump, three blocks (its first, and the first of each half).
TEST(PackCheckReads, SpiBinAndEachPartOnceAndSaysWhatDiffers)
{
    Cut run;
    ASSERT_NO_FATAL_FAILURE(cut_edit_and_pack(run, sample().image, [](MemoryFiles& files) {
        ByteVector& text = files.file("env_uboot");
        const std::string edited = std::string(text.begin(), text.end()) + "added=1\n";
        text.assign(edited.begin(), edited.end());
        files.file("u-boot.bin")[0x10] ^= 0x01;
    }));

    ASSERT_EQ(run.status, 0);
    for (const char* name : {"u-boot.bin", "w-load.bin", "env_uboot"}) {
        EXPECT_EQ(run.files.bytes_read[name], static_cast<std::int64_t>(run.files.file(name).size())) << name;
    }
    EXPECT_EQ(run.files.bytes_read["spi.bin"],
              static_cast<std::int64_t>(run.files.file("spi.bin").size()) + std::int64_t{3} * 0x10000);
    const ByteVector& before = run.files.file("spi.bin");
    const ByteVector& after = run.files.file("spi-new.bin");
    const auto differing = differences(before, after);
    ASSERT_FALSE(differing.empty());
    EXPECT_EQ(differing.front(), 0x10U);
    EXPECT_EQ(run.console.lines.at(run.console.lines.size() - 5),
              " spi-new.bin: " + std::to_string(differing.size()) +
                  " bytes differ from spi.bin, from 0x10 to " + hex_text(differing.back()));
    EXPECT_EQ(checked_differ_line(run.console.lines, before, &after).size(), run.console.lines.size() - 3);
}

TEST(PackCheckReads, AnUnchangedPackSaysTheBytesAreTheSame)
{
    Cut run;
    ASSERT_NO_FATAL_FAILURE(cut_edit_and_pack(run, sample().image, [](MemoryFiles&) {}));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.console.lines.at(run.console.lines.size() - 3), " spi-new.bin: the same bytes as spi.bin");
}

// An environment whose entry has an empty name before a value: the board's import fails and it
// starts with its built-in environment, which the cut and an unchanged pack both say. With the
// entry removed from env_uboot, the board imports the rest: that is an edit, and it is packed.
TEST(PackCheckReads, AnEnvironmentTheBoardCannotImportIsSaidToBeAndMended)
{
    const ByteVector image =
        placed(sample().image, 0x60000, redundant_copy("bootdelay=3\0=x\0bootcmd=boot\0"s, SIZE, 1));
    MemoryFiles files;
    files.file("spi.bin") = image;
    RecordingConsole cut;
    ASSERT_EQ(tessolan::run(files, cut), 0);
    const std::string note =
        " env_uboot: the board's import fails on entry 2 (an empty name before \"=\"), so it "
        "starts with its built-in environment";
    const auto created = std::ranges::find(cut.lines, " env_uboot created");
    ASSERT_NE(created, cut.lines.end());
    EXPECT_EQ(*std::next(created), note);

    RecordingConsole packed;
    ASSERT_EQ(pack_run(files, packed, PackMode::Write), 0);
    const auto unchanged = std::ranges::find(packed.lines, " env_uboot unchanged");
    ASSERT_NE(unchanged, packed.lines.end());
    EXPECT_EQ(*std::next(unchanged), note);

    files.file("env_uboot") = bytes_of("bootdelay=3\nbootcmd=boot\n");
    RecordingConsole mended;
    ASSERT_EQ(pack_run(files, mended, PackMode::Write), 0);
    EXPECT_EQ(std::ranges::find(mended.lines, note), mended.lines.end()) << "the mended text is said to fail";
    EXPECT_EQ(std::ranges::find(mended.lines, " env_uboot unchanged"), mended.lines.end());
    const ByteVector& made = files.file("spi-new.bin");
    EXPECT_EQ(model_entries(made, 0x60005, 0x60000 + SIZE),
              (std::vector<std::string>{"bootdelay=3", "bootcmd=boot"}));
}

// A .old beside a part that cannot be read holds other bytes, as the keep of an earlier file
// takes it: the pack says it, so that an edit kept there is looked for.
TEST(PackCheckReads, AnOldThatCannotBeReadIsSaidToHoldOtherBytes)
{
    Cut run;
    ASSERT_NO_FATAL_FAILURE(cut_edit_and_pack(run, sample().image, [](MemoryFiles& files) {
        files.file("env_uboot.old") = files.file("env_uboot");
        files.entry("env_uboot.old").unreadable_from = 0;
    }));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(std::ranges::find(run.console.lines,
                                " env_uboot: env_uboot.old beside it holds other bytes (kept when "
                                "tessolan ran again); rename it to env_uboot to pack it"),
              run.console.lines.end())
        << ::testing::PrintToString(run.console.lines);
}

// --check: the lines of a real run but the last of spi-new.bin, the exit status it would have,
// and the folder exactly as it was.
TEST(PackCheckOnly, SaysWhatARealRunWouldAndWritesNothing)
{
    const std::function<void(MemoryFiles&)> edits[] = {
        [](MemoryFiles& files) { files.file("env_uboot").back() = 'x'; },
        [](MemoryFiles& files) { files.file("u-boot.bin").clear(); },
    };
    for (const auto& edit : edits) {
        Cut checked;
        ASSERT_NO_FATAL_FAILURE(cut_edit_and_pack(checked, sample().image, edit, PackMode::Check));
        Cut real;
        ASSERT_NO_FATAL_FAILURE(cut_edit_and_pack(real, sample().image, edit));
        const auto before = [&] {
            auto files = real.files.entries;
            files.erase("spi-new.bin");
            return files;
        }();

        EXPECT_TRUE(checked.files.entries == before) << "a check wrote or changed a file";
        EXPECT_EQ(checked.status, real.status);
        auto lines = real.console.lines;
        if (real.status == 0) {
            *std::ranges::find(lines, " spi-new.bin created") = " spi-new.bin not written (--check)";
        }
        EXPECT_EQ(checked.console.lines, lines);
    }
}

// --check over the images of earlier runs, spi-new.bin and its .old: neither is replaced, renamed
// or added to.
TEST(PackCheckOnly, LeavesTheImagesOfEarlierRunsAsTheyAre)
{
    Cut checked;
    decltype(checked.files.entries) before;
    ASSERT_NO_FATAL_FAILURE(cut_edit_and_pack(
        checked, sample().image,
        [&](MemoryFiles& files) {
            files.file("env_uboot").back() = 'x';
            files.file("spi-new.bin") = bytes_of("an earlier image");
            files.file("spi-new.bin.old") = bytes_of("an image before it");
            before = files.entries;
        },
        PackMode::Check));
    EXPECT_EQ(checked.status, 0);
    EXPECT_TRUE(checked.files.entries == before) << "a check wrote, renamed or removed a file";
}

}  // namespace
}  // namespace tessolan::testing
