#pragma once

#include "region.hpp"

namespace tessolan {

// The loader image's region, LOADER_OFFSET to the image's end (`room` bytes), from w-load.bin:
// kept when the part is absent or `unchanged` (equal to that tail of spi.bin), made of the part
// then 0xFF to the end otherwise, and failed when the part is longer than the region. The run
// streams the bytes itself: the region holds none.
Region loader_region(std::int64_t room, const Part& part, bool unchanged);

}  // namespace tessolan
