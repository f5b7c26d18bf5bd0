#pragma once

// The new image as the packer plans it before a byte is written: its front (every byte up to
// COPY_SEARCH_END, which the copy search reads) made in memory from spi.bin, the parts and the new
// environment; each region's plan, in the image's order; and the check of what the board boots
// from it.

#include "binary_region.hpp"
#include "environment_region.hpp"
#include "pack_inputs.hpp"

#include "board/environment.hpp"

#include <array>
#include <string>
#include <vector>

namespace tessolan {

// A region with its part, its place and what the run makes of it.
struct PlannedRegion {
    PartInput* input = nullptr;
    BinaryRegion place;  // binary regions only
    BinaryPlan plan;
    Region region{};
    bool binary = false;
    bool holds(std::int64_t offset) const noexcept
    {
        return binary && offset >= input->start && offset < place.end;
    }
};

struct ImagePlan {
    PackInputs& inputs;
    PlannedFront front;
    std::array<PlannedRegion, PART_COUNT> regions;  // in the image's order
    // A packed environment: every size at which its checksum holds, ascending.
    std::vector<std::int64_t> environment_sizes;
    Region& environment() noexcept { return regions[ENVIRONMENT_PART].region; }
};

// Plans every region over spi.bin's front, the binary parts' bytes put into it, and settles the
// environment's copies in it: a part that changes a copy, or makes the board boot other entries,
// gets the entries the board booted packed again at ENV_BLOCK_OFFSET; the new environment goes
// into the front; the copy it replaces is marked obsolete where its flag byte is still spi.bin's;
// a block a part brings that holds as a copy is named, and its part refused where the board would
// boot it and nothing else is checked; and the environment is refused, each reason said, when a
// rule would not boot the new one. What it finds goes to the regions it concerns.
ImagePlan plan_image(PackInputs& inputs);

}  // namespace tessolan
