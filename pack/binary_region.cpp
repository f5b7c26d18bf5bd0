#include "binary_region.hpp"

namespace tessolan {

void refuse_too_long(Region& region, std::int64_t length, std::int64_t room)
{
    refuse(region, hex(length) + " bytes, " + hex(length - room) + " more than its " + hex(room));
}

std::vector<std::string> packed_over_lines(std::string_view name, std::int64_t start, std::int64_t length,
                                           std::int64_t end, std::int64_t data_end)
{
    std::vector<std::string> lines;
    const std::int64_t part_end = start + length;
    if (data_end > part_end) {
        lines.push_back(part_line(name, ": spi.bin holds data from ") + hex(part_end) + " up to " +
                        hex(data_end - 1) + " after the part, kept (a part of " + hex(data_end - start) +
                        " bytes replaces it)");
    }
    std::string packed = part_line(name, " packed: ") + hex(length) + " bytes";
    if (part_end < end) {
        packed += ", spi.bin's bytes kept from " + hex(part_end) + " to the region's end at " + hex(end);
    }
    lines.push_back(std::move(packed));
    return lines;
}

BinaryPlan plan_binary_region(const BinaryRegion& place, const PartInput& input, PlannedFront& front,
                              Region& region)
{
    const Part& part = input.part;
    if (!input.status.ok()) {
        refuse(region, input.status.reason());
    } else if (part.kind == EntryKind::File && part.length > input.room) {
        refuse_too_long(region, part.length, input.room);
    }
    if (!region.refusals.empty() || settle_unusable(region, part, input.room)) {
        return {};
    }
    front.put(input.start, part.bytes);
    region.makes = true;
    return {part.length, part.length == input.room || place.shorter_part_may_be_unchanged};
}

void settle_seen(const BinaryRegion& place, const PartInput& input, const BinaryPlan& plan,
                 const RegionSeen& seen, Region& region)
{
    if (!region.makes) {
        return;
    }
    if (!seen.status.ok()) {
        refuse(region, seen.status.reason());
    } else if (plan.may_be_unchanged && seen.same) {
        keep_unchanged(region);
    } else {
        region.packed_lines =
            packed_over_lines(input.name, input.start, plan.length, place.end, seen.data_end);
    }
}

}  // namespace tessolan
