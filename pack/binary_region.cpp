/*
 * Plans a region before the image pass and settles it afterwards; the region's makes flag links
 * the two steps, so refused or kept regions pass through settling untouched.
 */
#include "binary_region.hpp"

namespace tessolan {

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
    // With room for 100 bytes, a part of 100 may be unchanged, but one of 60 only if the place
    // allows it.
    return {part.length, part.length == input.room || place.shorter_part_may_be_unchanged};
}

void settle_seen(const BinaryRegion& place, const PartInput& input, const BinaryPlan& plan,
                 const RegionSeen& seen, Region& region)
{
    if (!region.makes) {
        return;
    }
    // Checked first, since same starts out true and a failed read could pass for unchanged.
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
