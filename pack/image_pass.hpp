#pragma once

// The one pass that writes spi-new.bin in the order of the image: its front from the bytes the
// packer planned in memory, then the rest streamed from the loader image's part and from spi.bin,
// each read once. Without an output it reads and compares alone, so that a run that writes
// nothing (a check, or a part refused) says what a run that writes would.

#include "planned_front.hpp"

#include "files/file_access.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace tessolan {

// A run of the new image past its front: the part's next bytes, or spi.bin's own up to the end,
// looked at for data that a shorter part leaves after it.
struct TailExtent {
    std::int64_t at = 0;
    std::int64_t length = 0;
    InputReader* part = nullptr;  // null for spi.bin's own bytes
    bool after_part = false;
};

// How the tail of the new image differs from spi.bin, and what the pass saw of it.
struct PassSeen {
    Differing differing;
    bool part_same = true;  // the tail's part bytes are spi.bin's
    // Just past the last byte of spi.bin's after a tail part that is not 0xFF; nothing when none is.
    std::optional<std::int64_t> data_end;
    Status part;  // a failure to read the tail's part
    Status base;  // a failure to read spi.bin's tail
};

// Writes `front` (the planned bytes of the image's start) and then `tail` into `output` when there
// is one. `base` is spi.bin, read as far as the front's end; it is read on only where the tail
// needs it.
PassSeen image_pass(std::span<const std::uint8_t> front, InputReader& base,
                    const std::vector<TailExtent>& tail, OutputWriter* output);

}  // namespace tessolan
