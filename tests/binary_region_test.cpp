// The binary regions of the new image, packed over files in memory: which parts keep their
// region, what a packed region holds, and the exact report lines, for the boot loader's region and
// the loader image's alike.

#include "test_bytes.hpp"

#include "pack/pack_image.hpp"
#include "pack/region.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <optional>
#include <string>
#include <vector>

namespace tessolan::testing {
namespace {

// The boot loader's first bytes, then a run of 0xFF of its own, then more of it; erased flash up
// to the environment; a loader image of 0x10000 bytes whose data ends at 0x7C000.
const ByteVector IMAGE = [] {
    ByteVector image = image_of(0x80000, 0xFF, 0, image_of(0x100, 'b'));
    std::fill(image.begin() + 0x200, image.begin() + 0x300, 'c');
    std::fill(image.begin() + 0x70000, image.begin() + 0x7C000, 'l');
    return image;
}();

// A part's file name and its region in the image. `end` is the first offset after the region, so
// two equal offsets mean an empty region.
struct Area {
    const char* name;
    std::size_t start;
    std::size_t end;
};
constexpr Area BOOT_LOADER{"u-boot.bin", 0, 0x60000};
constexpr Area LOADER{"w-load.bin", 0x70000, 0x80000};

struct Case {
    const char* name;
    Area region;
    std::optional<ByteVector> part;      // nothing: no file at the part's name
    // Read only where `part` is empty, so the cases that bring a part can leave it as {}.
    EntryKind kind = EntryKind::Absent;  // what stands there when no file does
    Region::Outcome outcome;
    // Just the lines on this part, in the order they are reported.
    std::vector<std::string> report;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // bytes.
    friend void PrintTo(const Case& value, std::ostream* out) { *out << value.name; }
};

class BinaryRegions : public ::testing::TestWithParam<Case> {};

TEST_P(BinaryRegions, KeepPackOrRefuseAndWriteWhatTheySay)
{
    const Case& c = GetParam();
    MemoryFiles files;
    // The loader image's region ends where the image does.
    const std::size_t length = c.region.start == 0 ? IMAGE.size() : c.region.end;
    const ByteVector image(IMAGE.begin(), IMAGE.begin() + static_cast<std::ptrdiff_t>(length));
    files.file("spi.bin") = image;
    if (c.part) {
        files.file(c.region.name) = *c.part;
    } else if (c.kind != EntryKind::Absent) {
        files.put(c.region.name, c.kind);
    }

    const Packed packed = pack_image(files, PackMode::Write);

    std::vector<std::string> report;
    std::ranges::copy_if(packed.report, std::back_inserter(report), [&](const std::string& line) {
        return line.starts_with(std::string(" ") + c.region.name);
    });
    EXPECT_EQ(report, c.report);
    EXPECT_EQ(packed.created, c.outcome != Region::Outcome::Failed);
    if (c.outcome != Region::Outcome::Failed) {
        ByteVector expected = image;
        if (c.part) {
            std::copy(c.part->begin(), c.part->end(),
                      expected.begin() + static_cast<std::ptrdiff_t>(c.region.start));
        }
        EXPECT_TRUE(files.file("spi-new.bin") == expected)
            << "the part over the region's start, spi.bin's bytes after it";
    }
}

// The part tessolan cut (up to the first run of 0xFF), as it is or with one byte edited.
ByteVector cut_boot_loader(bool edited)
{
    ByteVector part(IMAGE.begin(), IMAGE.begin() + 0x110);
    if (edited) {
        part[5] = 'X';
    }
    return part;
}

ByteVector loader_of(std::size_t length, bool edited)
{
    ByteVector part(IMAGE.begin() + 0x70000, IMAGE.begin() + 0x70000 + static_cast<std::ptrdiff_t>(length));
    if (edited) {
        part[length - 1] ^= 0x01;
    }
    return part;
}

using Outcome = Region::Outcome;

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryRegions,
    ::testing::Values(
        Case{"BootLoaderAbsent",
             BOOT_LOADER,
             std::nullopt,
             EntryKind::Absent,
             Outcome::Kept,
             {" u-boot.bin absent, region kept from spi.bin"}},
        Case{"BootLoaderCutByTessolan",
             BOOT_LOADER,
             cut_boot_loader(false),
             {},
             Outcome::Kept,
             {" u-boot.bin unchanged"}},
        Case{
            "BootLoaderEditedKeepsItsTail",
            BOOT_LOADER,
            cut_boot_loader(true),
            {},
            Outcome::Packed,
            {" u-boot.bin: spi.bin holds data from 0x110 up to 0x2FF after the part, kept (a part of 0x300 bytes "
             "replaces it)",
             " u-boot.bin packed: 0x110 bytes, spi.bin's bytes kept from 0x110 to the region's end at 0x60000"}},
        Case{
            "BootLoaderRebuiltPastTheData",
            BOOT_LOADER,
            image_of(0x3A010, 'n'),
            {},
            Outcome::Packed,
            {" u-boot.bin packed: 0x3A010 bytes, spi.bin's bytes kept from 0x3A010 to the region's end at 0x60000"}},
        Case{"BootLoaderFillingTheRegion",
             BOOT_LOADER,
             image_of(0x60000, 'n'),
             {},
             Outcome::Packed,
             {" u-boot.bin packed: 0x60000 bytes"}},
        Case{"BootLoaderFillingTheRegionUnchanged",
             BOOT_LOADER,
             ByteVector(IMAGE.begin(), IMAGE.begin() + 0x60000),
             {},
             Outcome::Kept,
             {" u-boot.bin unchanged"}},
        Case{"LoaderAbsent",
             LOADER,
             std::nullopt,
             EntryKind::Absent,
             Outcome::Kept,
             {" w-load.bin absent, region kept from spi.bin"}},
        Case{"LoaderUnchanged",
             LOADER,
             loader_of(0x10000, false),
             {},
             Outcome::Kept,
             {" w-load.bin unchanged"}},
        Case{"LoaderEditedInItsLastByte",
             LOADER,
             loader_of(0x10000, true),
             {},
             Outcome::Packed,
             {" w-load.bin packed: 0x10000 bytes"}},
        Case{
            "LoaderShorterPastTheData",
            LOADER,
            image_of(0xD000, 'n'),
            {},
            Outcome::Packed,
            {" w-load.bin packed: 0xD000 bytes, spi.bin's bytes kept from 0x7D000 to the region's end at 0x80000"}},
        Case{
            "LoaderShorterThanTheData",
            LOADER,
            image_of(0x8000, 'n'),
            {},
            Outcome::Packed,
            {" w-load.bin: spi.bin holds data from 0x78000 up to 0x7BFFF after the part, kept (a part of 0xC000 bytes "
             "replaces it)",
             " w-load.bin packed: 0x8000 bytes, spi.bin's bytes kept from 0x78000 to the region's end at 0x80000"}},
        Case{
            "LoaderShorterAndAsInSpiBin",
            LOADER,
            loader_of(0x8000, false),
            {},
            Outcome::Packed,
            {" w-load.bin: spi.bin holds data from 0x78000 up to 0x7BFFF after the part, kept (a part of 0xC000 bytes "
             "replaces it)",
             " w-load.bin packed: 0x8000 bytes, spi.bin's bytes kept from 0x78000 to the region's end at 0x80000"}},
        Case{"LoaderNothingToLose",
             Area{"w-load.bin", 0x70000, 0x70000},
             ByteVector{},
             {},
             Outcome::Kept,
             {" w-load.bin unchanged"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessolan::testing
