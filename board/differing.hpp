#pragma once

// How one image differs from another: how many bytes, the first and the last that do, and the
// regions of the image they lie in, as the reports name them.

#include "flash_layout.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Bytes [first, end) of the image.
struct ByteRange {
    std::int64_t first = 0;
    std::int64_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct Differing {
    std::int64_t count = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::array<bool, IMAGE_REGION_COUNT> in{};  // a differing byte lies in the region
    // The runs of whole sectors (SECTOR_SIZE) that hold a differing byte, in order, none touching.
    std::vector<ByteRange> sectors;
    // Counts the byte at `offset` as differing; offsets come in ascending order.
    void add(std::int64_t offset)
    {
        first = count++ == 0 ? offset : first;
        last = offset;
        in[region_at(offset)] = true;
        if (sectors.empty() || offset >= sectors.back().end) {
            add_sector(offset / SECTOR_SIZE * SECTOR_SIZE);
        }
    }
    // Adds the bytes `later` counts, all past this one's.
    void add(const Differing& later);

private:
    void add_sector(std::int64_t start);
};

// The runs of `unit` bytes (a multiple of SECTOR_SIZE) that hold the differing sectors, in order,
// none touching.
std::vector<ByteRange> rounded_out(const std::vector<ByteRange>& sectors, std::int64_t unit);

// "3 bytes, from 0x1000 to 0x200000", or "1 byte, at 0x1000".
std::string counted(const Differing& differing);
// "the boot loader and the loader image": the regions the differing bytes lie in.
std::string regions_listed(const Differing& differing);

}  // namespace tessolan
