#pragma once

// The new image as the packer plans it before a byte is written: its front (every byte up to
// COPY_SEARCH_END, which the copy search reads) made in memory from spi.bin, the parts and the new
// environment; each binary region's plan; and the check of what the board boots from it.

#include "binary_region.hpp"
#include "environment_region.hpp"

#include "board/environment.hpp"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tessolan {

// spi.bin as the packer holds it past its front: its length and the environment the board boots
// from it, with the image still open past the front for the pass.
struct BaseImage {
    std::unique_ptr<InputReader> image;
    std::int64_t length = 0;
    BoardEnvironment board;
};

// The environment a board boots from an image of `length` bytes whose first bytes are `front`: the
// search reads nothing past COPY_SEARCH_END, which the front reaches where the image does.
BoardEnvironment environment_of(std::span<const std::uint8_t> front, std::int64_t length);

// A binary region with its plan and the lines the environment's copies add to it.
struct PlannedRegion {
    BinaryRegion region;
    BinaryPlan plan;
    std::vector<std::string> copy_lines;
    bool front_same = true;  // the part's bytes in the front are spi.bin's
    bool holds(std::int64_t offset) const noexcept { return offset >= region.start && offset < region.end; }
};

struct ImagePlan {
    const BaseImage& base;
    PlannedFront front;
    std::array<PlannedRegion, 2> binary;  // the boot loader's, then the loader image's
    EnvironmentPacking environment;
};

// Plans both binary regions over spi.bin's `front`, their parts' bytes read into it.
ImagePlan plan_image(FileSystem& files, const BaseImage& base, ByteVector front,
                     EnvironmentPacking environment);

// Settles the environment's copies in `plan`: a part that changes a copy, or makes the board boot
// other entries, gets the entries the board booted packed again at ENV_BLOCK_OFFSET; the new
// environment goes into the front; the copy it replaces is marked obsolete where its flag byte is
// still spi.bin's; a block a part brings that holds as a copy is named, and its part refused where
// the board would boot it and nothing else is checked; and the environment fails,
// each reason said, when a rule would not boot the new one. The lines go to the regions they concern.
void settle_environment(ImagePlan& plan);

}  // namespace tessolan
