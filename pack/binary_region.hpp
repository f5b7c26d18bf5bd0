#pragma once

// The binary regions of the new image, each made from its part: u-boot.bin over the boot
// loader's region, w-load.bin over the loader image's. Each is planned from its part as read,
// whose bytes in the image's front go into it then; any further bytes come in the scan
// (image_scan.hpp), so that each part is read once.

#include "pack_inputs.hpp"
#include "planned_front.hpp"
#include "region.hpp"

#include <cstdint>

namespace tessolan {

struct BinaryRegion {
    std::int64_t end = 0;  // the region spans the part's start up to here
    // A shorter part that holds spi.bin's first bytes leaves the region as it is: the boot loader,
    // which tessolan cuts short at a run of 0xFF of its own, so that it never loses its tail.
    bool shorter_part_may_be_unchanged = false;
};

// How a part that goes in is written: its `length` bytes over the region's start, spi.bin's after.
struct BinaryPlan {
    std::int64_t length = 0;
    // Whether spi.bin's own bytes in the part leave the region as it is.
    bool may_be_unchanged = false;
};

// Plans the region of the part `input` into `region`: refused (not a file, empty, longer than the
// region, unreadable), kept (absent), or made, with the part's bytes in the front put into `front`.
BinaryPlan plan_binary_region(const BinaryRegion& place, const PartInput& input, PlannedFront& front,
                              Region& region);

// What the image as a whole shows of a planned region: whether its bytes are spi.bin's, and the
// offset just past the last byte of spi.bin that is not 0xFF after the part (the part's end when
// there is none), as the scan of the new image finds them.
struct RegionSeen {
    bool same = true;
    std::int64_t data_end = 0;
    Status status;  // a failure to read the part, or spi.bin under it
};

// Adds to a made region what the scan found of it: unreadable, unchanged, or packed over its start
// with what was written and kept.
void settle_seen(const BinaryRegion& place, const PartInput& input, const BinaryPlan& plan,
                 const RegionSeen& seen, Region& region);

}  // namespace tessolan
