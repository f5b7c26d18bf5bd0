#pragma once

// The binary regions of the new image, each made from its part: u-boot.bin over the boot
// loader's region, w-load.bin over the loader image's. Each is planned from what stands at the
// part's name and its length; the part's bytes that lie in the image's front are read into it
// then, and any further bytes by the pass (image_pass.hpp), so that each part is read once.

#include "planned_front.hpp"
#include "region.hpp"

#include "files/file_access.hpp"

#include <cstdint>
#include <memory>
#include <span>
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

// How the region is made. Kept: from spi.bin (no part). Failed: refused (not a file, empty,
// longer than the region, unreadable), with its lines. Packed: the part's `length` bytes over the
// region's start and spi.bin's bytes after them; the pass may still find it unchanged.
struct BinaryPlan {
    Region::Outcome outcome = Region::Outcome::Kept;
    std::vector<std::string> report;  // Kept and Failed: the lines that say so
    std::int64_t length = 0;          // Packed: the part's
    // Packed: the part, open past the bytes already read, when it reaches past the image's front.
    std::unique_ptr<InputReader> rest;
    // Whether spi.bin's own bytes in the part leave the region as it is.
    bool may_be_unchanged = false;
    bool packed() const noexcept { return outcome == Region::Outcome::Packed; }
    bool failed() const noexcept { return outcome == Region::Outcome::Failed; }
};
// Plans `region`; a packed part's bytes that lie in `front` (the new image's first bytes) are read
// into it at their place.
BinaryPlan plan_binary_region(FileSystem& files, const BinaryRegion& region, PlannedFront& front);

// What the image as a whole shows of a planned region: whether its bytes are spi.bin's, and the
// offset just past the last byte of spi.bin that is not 0xFF after the part (the part's end when
// there is none). The pass learns these for the bytes past the front.
struct RegionSeen {
    bool same = true;
    std::int64_t data_end = 0;
    Status status;  // a failure to read the part, or spi.bin under it
};

// The region as the run made it and the lines that say so.
Region binary_region_result(const BinaryRegion& region, const BinaryPlan& plan, const RegionSeen& seen);

}  // namespace tessolan
