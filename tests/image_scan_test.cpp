// The one scan of the new image over its runs (the planned front, the rest of the loader image's
// part, spi.bin's own bytes): for each layout of the parts over the front and past it, what it
// finds of each region and of the image is what a byte-by-byte model of the new image finds, and
// what it writes is that image.

#include "test_bytes.hpp"

#include "files/file_access.hpp"
#include "pack/image_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tessolan::testing {
namespace {

// Each layout is played twice: once into the pieces scan_image takes (a front with the parts put
// in, a list of extents, the region spans) and once into model_of, which compares whole images
// byte by byte. Both start from the same spi_bin bytes and flip the same offsets, so the two
// results can be compared field by field. The extents must follow one another without gap or
// overlap from 0 to the image's size, since the written file is compared with the whole model
// image.
constexpr std::int64_t FRONT = COPY_SEARCH_END;

struct Layout {
    const char* name;
    std::int64_t size;                  // of spi.bin
    std::int64_t boot_loader;           // u-boot.bin's length; 0 for none
    std::int64_t loader;                // w-load.bin's length; 0 for none
    std::vector<std::int64_t> changed;  // offsets in the image whose byte the parts change
    // googletest finds this by argument lookup and prints the layout's name for a failing case,
    // not the raw bytes of the struct.
    friend void PrintTo(const Layout& value, std::ostream* out) { *out << value.name; }
};

// spi.bin: bytes that are never 0xFF, but for erased runs after the parts' usual ends.
ByteVector spi_bin(std::int64_t size)
{
    ByteVector image(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < image.size(); ++i) {
        // The remainder is at most 254, so erased bytes come only from the fills below.
        image[i] = static_cast<std::uint8_t>(i * 7 % 255);
    }
    for (const auto& [from, to] :
         {std::pair<std::int64_t, std::int64_t>{0x30000, 0x60000}, {0xE0000, 0xF8000}}) {
        // Both ends are clamped to the size: at 0x90000 the second run becomes empty, while the
        // first is filled whole.
        std::fill(image.begin() + std::min(from, size), image.begin() + std::min(to, size), ERASED_BYTE);
    }
    return image;
}

struct Model {
    ByteVector image;
    std::array<RegionFacts, PART_COUNT> regions;
    std::vector<std::int64_t> differing;
};

// A region whose span is not made keeps the defaults of RegionFacts, and the test compares those
// too.
Model model_of(const ByteVector& base, const Layout& layout, const std::array<RegionSpan, PART_COUNT>& spans)
{
    Model model{base, {}, {}};
    for (const std::int64_t at : layout.changed) {
        // XOR with a nonzero value always alters the byte, so an offset listed once is sure to
        // differ; listed twice, it would be restored.
        model.image[static_cast<std::size_t>(at)] ^= 0x5A;
    }
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (model.image[i] != base[i]) {
            model.differing.push_back(static_cast<std::int64_t>(i));
        }
    }
    for (std::size_t index = 0; index < PART_COUNT; ++index) {
        const RegionSpan& span = spans[index];
        if (!span.made) {
            continue;
        }
        RegionFacts& facts = model.regions[index];
        for (std::int64_t at = span.start; at < span.end; ++at) {
            const auto byte = static_cast<std::size_t>(at);
            if (at < span.part_end && model.image[byte] != base[byte]) {
                facts.same = false;
            }
            // Past the part's end the region keeps spi.bin's bytes, so data_end ends up one past
            // the last byte there that is not erased. For a loader ending at 0xE8000, the erased
            // run up to 0xF8000 is passed over and data_end is 0x100000.
            if (at >= span.part_end && base[byte] != ERASED_BYTE) {
                facts.data_end = at + 1;
            }
        }
    }
    return model;
}

class ImageScanOf : public ::testing::TestWithParam<Layout> {};

TEST_P(ImageScanOf, FindsWhatAByteModelFindsAndWritesTheImage)
{
    const Layout& layout = GetParam();
    const ByteVector base = spi_bin(layout.size);
    ByteVector changed = base;
    for (const std::int64_t at : layout.changed) {
        changed[static_cast<std::size_t>(at)] ^= 0x5A;
    }
    MemoryFiles files;
    files.file("spi.bin") = base;
    const auto slice = [&](std::int64_t from, std::int64_t length) {
        return ByteVector(changed.begin() + from, changed.begin() + from + length);
    };
    const std::int64_t front_end = std::min(FRONT, layout.size);
    PlannedFront front(ByteVector(base.begin(), base.begin() + front_end));
    std::array<RegionSpan, PART_COUNT> spans{};
    ByteVector boot_loader = slice(0, layout.boot_loader);
    if (layout.boot_loader > 0) {
        front.put(0, boot_loader);
        spans[BOOT_LOADER_PART] = {true, 0, layout.boot_loader, BOOT_LOADER_LIMIT, boot_loader};
    }
    // How much of the loader lies in the front: all of it when it ends there, 0 when there is no
    // loader.
    const std::int64_t in_front = std::clamp<std::int64_t>(front_end - LOADER_OFFSET, 0, layout.loader);
    const ByteVector loader_front = slice(LOADER_OFFSET, in_front);
    std::vector<Extent> extents = {{Extent::Source::Planned, 0, front_end, nullptr}};
    files.file("w-load.bin") = slice(LOADER_OFFSET, layout.loader);
    // Declared out here because the extent keeps a pointer to the reader, which must live until
    // the scan is done.
    std::optional<InputReader> rest;
    const std::int64_t part_end = LOADER_OFFSET + layout.loader;
    if (layout.loader > 0) {
        front.put(LOADER_OFFSET, loader_front);
        spans[LOADER_PART] = {true, LOADER_OFFSET, part_end, layout.size, loader_front};
        if (part_end > front_end) {
            // Reading starts after the bytes already put in the front, so none of the loader is
            // taken twice.
            rest.emplace(files, "w-load.bin", in_front);
            extents.push_back({Extent::Source::Part, front_end, part_end - front_end, &*rest});
        }
    }
    // A part that ends inside the front leaves the front's end as the start; a loader reaching the
    // image's end leaves nothing to add.
    if (const std::int64_t kept_from = std::max(part_end, front_end); kept_from < layout.size) {
        extents.push_back({Extent::Source::Base, kept_from, layout.size - kept_from, nullptr});
    }
    // Everything but the change the plan makes in the front is spi.bin's: a change past it is
    // made by the part's rest, read in the scan.
    for (const std::int64_t at : layout.changed) {
        // Guards the table itself: a change that no part carries would be in the model but not in
        // the scan's input.
        ASSERT_TRUE(at < front_end
                        ? front.bytes()[static_cast<std::size_t>(at)] != base[static_cast<std::size_t>(at)]
                        : at < part_end)
            << "the layout changes " << at << " outside its parts";
    }
    const Model model = model_of(base, layout, spans);

    InputReader spi(files, "spi.bin", front_end);
    OutputWriter output(files, "out", OutputRun::Write);
    const ImageScan scan = scan_image(front, spi, extents, spans, &output);
    ASSERT_TRUE(output.close().status.ok());

    EXPECT_TRUE(scan.part.ok() && scan.base.ok());
    EXPECT_TRUE(files.file("out") == model.image) << "the image written is not the model's";
    for (std::size_t index = 0; index < PART_COUNT; ++index) {
        EXPECT_EQ(scan.regions[index].same, model.regions[index].same) << "region " << index;
        EXPECT_EQ(scan.regions[index].data_end, model.regions[index].data_end) << "region " << index;
    }
    EXPECT_EQ(scan.differing.count, static_cast<std::int64_t>(model.differing.size()));
    // With no difference, front() and back() on the empty vector would be undefined, so only the
    // count is compared.
    if (!model.differing.empty()) {
        EXPECT_EQ(scan.differing.first, model.differing.front());
        EXPECT_EQ(scan.differing.last, model.differing.back());
    }
}

constexpr std::int64_t MIB = 0x100000;

// Many changes sit on a part's last byte, where an end that is off by one shows: 0xFFFF for a boot
// loader of 0x10000 bytes, 0xE7FFF for a loader ending at 0xE8000.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ImageScanOf,
    ::testing::Values(
        Layout{"NoParts", MIB, 0, 0, {}}, Layout{"LoaderShorterThanTheFrontAndSame", MIB, 0, 0x20000, {}},
        Layout{"LoaderShorterThanTheFrontChanged", MIB, 0, 0x20000, {0x71000, 0x8FFFF}},
        Layout{"LoaderPastTheFrontChangedOnlyThere", MIB, 0, 0x80000, {0xC0000}},
        Layout{"LoaderPastTheFrontChangedOnlyInTheFront", MIB, 0, 0x80000, {0x70000}},
        Layout{"LoaderAsLongAsItsRegionChangedInBoth", MIB, 0, MIB - LOADER_OFFSET, {0x7FFFF, 0xFFFFF}},
        Layout{"LoaderEndingAtTheFrontsEnd", MIB, 0, FRONT - LOADER_OFFSET, {0xAFFFF}},
        Layout{"LoaderEndingInTheErasedRun", MIB, 0, 0xE8000 - LOADER_OFFSET, {0xE7FFF}},
        Layout{"BootLoaderChangedLoaderSame", MIB, 0x10000, 0x90000, {0x100, 0xFFFF}},
        Layout{"BootLoaderSameLoaderChanged", MIB, 0x50000, 0x40000, {0x90000}},
        Layout{"ImageEndingInsideTheFront", 0x90000, 0x20000, 0x10000, {0x1FFFF, 0x7FFFF}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessolan::testing
