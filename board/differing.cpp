/*
 * Gathers differing bytes into totals, region marks and merged sector runs, and words them for
 * reports. Separate tallies can be joined in ascending order, and the runs widened to larger units
 * afterwards. Merging compares only with the last run, so input must come in order.
 */
#include "differing.hpp"

#include "report.hpp"

#include <algorithm>
#include <vector>

namespace tessolan {

void Differing::add_sector(std::int64_t start)
{
    // A sector that starts where the last run ends lengthens it, which keeps runs from touching.
    if (!sectors.empty() && sectors.back().end == start) {
        sectors.back().end += SECTOR_SIZE;
    } else {
        sectors.push_back({start, start + SECTOR_SIZE});
    }
}

void Differing::add(const Differing& later)
{
    // An empty tally has first and last at 0, which would overwrite real offsets.
    if (later.count == 0) {
        return;
    }
    first = count == 0 ? later.first : first;
    last = later.last;
    count += later.count;
    for (std::size_t region = 0; region < in.size(); ++region) {
        in[region] = in[region] || later.in[region];
    }
    for (const ByteRange& run : later.sectors) {
        // Overlap counts as well as touching, because both tallies may hold the same sector when
        // they meet inside it.
        if (!sectors.empty() && sectors.back().end >= run.first) {
            sectors.back().end = std::max(sectors.back().end, run.end);
        } else {
            sectors.push_back(run);
        }
    }
}

std::vector<ByteRange> rounded_out(const std::vector<ByteRange>& sectors, std::int64_t unit)
{
    std::vector<ByteRange> units;
    for (const ByteRange& run : sectors) {
        // Start rounds down and end rounds up: with a unit of 0x10000, [0x1F000, 0x21000) becomes
        // [0x10000, 0x30000).
        const ByteRange out{run.first / unit * unit, (run.end + unit - 1) / unit * unit};
        if (!units.empty() && units.back().end >= out.first) {
            units.back().end = std::max(units.back().end, out.end);
        } else {
            units.push_back(out);
        }
    }
    return units;
}

std::string counted(const Differing& differing)
{
    if (differing.count == 1) {
        return "1 byte, at " + hex(static_cast<std::uint64_t>(differing.first));
    }
    return std::to_string(differing.count) + " bytes, from " +
           hex(static_cast<std::uint64_t>(differing.first)) + " to " +
           hex(static_cast<std::uint64_t>(differing.last));
}

std::string regions_listed(const Differing& differing)
{
    // Indexed by ImageRegion, so the order must match that enum.
    static constexpr std::array<const char*, IMAGE_REGION_COUNT> NAMES = {
        "the boot loader", "the environment", "the loader image"};
    std::vector<std::string> regions;
    for (std::size_t region = 0; region < NAMES.size(); ++region) {
        if (differing.in[region]) {
            regions.emplace_back(NAMES[region]);
        }
    }
    return listed(regions);
}

}  // namespace tessolan
