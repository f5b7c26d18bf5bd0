#pragma once

// The new image as one list of runs in its order, scanned once: the planned bytes of its front in
// memory, then the rest of the loader image's part, then spi.bin's own bytes to the end. The one
// scan finds, for each region, whether its part holds spi.bin's bytes and what data of spi.bin's
// stands after a shorter part, and for the image which bytes differ from spi.bin; with an output,
// the same scan writes it. Each part and spi.bin are read once, in blocks, so memory stays flat.

#include "pack_inputs.hpp"
#include "planned_front.hpp"

#include "board/differing.hpp"
#include "files/file_access.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessolan {

// A run of the new image.
struct Extent {
    enum class Source {
        Planned,  // the front's planned bytes, over spi.bin's as the front holds them
        Part,     // the next bytes of `part`, over spi.bin's read on
        Base,     // spi.bin's own bytes to its end
    };
    Source source = Source::Planned;
    std::int64_t at = 0;
    std::int64_t length = 0;  // Base: to the end, whatever it is
    InputReader* part = nullptr;
};

// Where a region lies and what of it the scan looks at: the part over [start, part_end), whose
// bytes in the front are `in_front`, and spi.bin's after it up to `end`. A region the plan does
// not make is not looked at.
struct RegionSpan {
    bool made = false;
    std::int64_t start = 0;
    std::int64_t part_end = 0;
    std::int64_t end = 0;
    std::span<const std::uint8_t> in_front;
};

// What the scan found of a region.
struct RegionFacts {
    bool same = true;  // the part's bytes are spi.bin's
    // Just past the last byte of spi.bin's after the part, within the region, that is not 0xFF;
    // nothing when none is.
    std::optional<std::int64_t> data_end;
};

struct ImageScan {
    std::array<RegionFacts, PART_COUNT> regions;
    Differing differing;  // the new image against spi.bin
    Status part;          // a failure to read a part past the front
    Status base;          // a failure to read spi.bin past the front
};

// Scans `extents` (which cover the new image in order, the first the front) with spi.bin `base`
// read on past the front, and writes them into `output` when there is one. A Base run that no
// region made looks into is copied whole, unlooked at.
ImageScan scan_image(const PlannedFront& front, InputReader& base, const std::vector<Extent>& extents,
                     const std::array<RegionSpan, PART_COUNT>& spans, OutputWriter* output);

}  // namespace tessolan
