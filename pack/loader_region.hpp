#pragma once

#include "region.hpp"

namespace tessolan {

// The loader image's region, LOADER_OFFSET to the image's end (`room` bytes), from w-load.bin:
// kept when the part is absent or `unchanged` (equal to that tail of spi.bin); otherwise the
// part is written over the region's start and the rest keeps spi.bin's bytes, whose data ends
// just before the image offset `data_end`. A part longer than the region, or empty, fails. The
// run streams the bytes itself: the region holds none.
Region loader_region(std::int64_t room, const Part& part, bool unchanged, std::int64_t data_end);

}  // namespace tessolan
