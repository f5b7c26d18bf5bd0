#pragma once

#include "region.hpp"

#include <span>

namespace tessolan {

// The boot loader's region, 0 up to BOOT_LOADER_LIMIT, from `base` (those bytes of spi.bin) and
// u-boot.bin. A part equal to the start of `base` (what tessolan cut from it) keeps the region
// whole, so a boot loader that holds a run of 0xFF of its own is never cut short; any other part
// fills the region from its start, then 0xFF; a part longer than the region fails.
Region boot_loader_region(std::span<const std::uint8_t> base, const Part& part);

}  // namespace tessolan
