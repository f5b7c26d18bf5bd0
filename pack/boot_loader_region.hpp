#pragma once

#include "region.hpp"

#include <span>

namespace tessolan {

// The boot loader's region, 0 up to BOOT_LOADER_LIMIT, from `base` (those bytes of spi.bin) and
// u-boot.bin. A part equal to the start of `base` (what tessolan cut from it) keeps the region
// whole; any other part is written over the region's start and the rest keeps `base`'s bytes, so
// a boot loader that tessolan cut short at a run of 0xFF of its own never loses its tail. A part
// longer than the region, or empty, fails.
Region boot_loader_region(std::span<const std::uint8_t> base, const Part& part);

}  // namespace tessolan
