#pragma once

// The binary regions of the new image, each made from its part: u-boot.bin over the boot
// loader's region, w-load.bin over the loader image's. Each is planned from what stands at the
// part's name and its length, then written in one pass that reads the part and spi.bin once each.

#include "new_image.hpp"
#include "region.hpp"

#include "files/file_access.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace tessolan {

struct BinaryRegion {
    std::string_view name;  // the part's
    std::int64_t start = 0;
    std::int64_t end = 0;
    // A shorter part that holds spi.bin's first bytes leaves the region as it is: the boot loader,
    // which tessolan cuts short at a run of 0xFF of its own, so that it never loses its tail.
    bool shorter_part_may_be_unchanged = false;
};

// How the region is made: kept from spi.bin (no part), the part written over the region's start
// and spi.bin's bytes after it, the part filling the region, or refused (not a file, empty,
// longer than the region, unreadable).
struct BinaryPlan {
    enum class Kind { Keep, Over, Fill, Refused };
    Kind kind = Kind::Keep;
    std::int64_t length = 0;            // the part's, for Over and Fill
    std::unique_ptr<ImageReader> part;  // open, for Over and Fill
    std::vector<std::string> report;    // for Keep and Refused: the lines that say so
};
BinaryPlan plan_binary_region(FileSystem& files, const BinaryRegion& region);

// Writes the region into `image` by its plan (or only reads, when the image is not written) and
// says what became of it: a part that turns out to hold spi.bin's bytes leaves it unchanged. When
// `mark`'s flag byte lies in the region, a part that is packed and supplies a byte of that copy
// makes it the part's; otherwise the byte is set on the way. Either way a line says so.
Region write_binary_region(FileSystem& files, const BinaryRegion& region, BinaryPlan plan, NewImage& image,
                           const std::optional<ObsoleteCopy>& mark);

}  // namespace tessolan
