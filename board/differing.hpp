#pragma once

// How one image differs from another: how many bytes, the first and the last that do, and the
// regions of the image they lie in, as the reports name them.

#include "flash_layout.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessolan {

// The regions of the image, in its order.
enum ImageRegion : std::size_t { BOOT_LOADER_REGION, ENVIRONMENT_REGION, LOADER_REGION, IMAGE_REGION_COUNT };

constexpr ImageRegion region_at(std::int64_t offset) noexcept
{
    if (offset < ENV_BLOCK_OFFSET) {
        return BOOT_LOADER_REGION;
    }
    return offset < LOADER_OFFSET ? ENVIRONMENT_REGION : LOADER_REGION;
}

struct Differing {
    std::int64_t count = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::array<bool, IMAGE_REGION_COUNT> in{};  // a differing byte lies in the region
    // Counts the byte at `offset` as differing; offsets come in ascending order.
    void add(std::int64_t offset) noexcept
    {
        first = count++ == 0 ? offset : first;
        last = offset;
        in[region_at(offset)] = true;
    }
    // Adds the bytes `later` counts, all past this one's.
    void add(const Differing& later) noexcept;
};

// "the boot loader and the loader image": the regions the differing bytes lie in.
std::string regions_listed(const Differing& differing);

}  // namespace tessolan
