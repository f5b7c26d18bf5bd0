#include "binary_region.hpp"

namespace tessolan {

BinaryPlan plan_binary_region(const BinaryRegion& place, const PartInput& input, PlannedFront& front,
                              Region& region)
{
    const Part& part = input.part;
    if (!input.status.ok()) {
        region.add(found::Failure{input.status});
    } else if (part.kind == EntryKind::File && part.length > input.room) {
        region.add(found::PartTooLong{part.length, input.room});
    }
    if (verdict(region) == Region::Outcome::Failed || settle_unusable(region, part, input.room)) {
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
        region.add(found::Failure{seen.status});
    } else if (plan.may_be_unchanged && seen.same) {
        region.makes = false;
    } else {
        region.add(found::BinaryPacked{input.start, plan.length, place.end, seen.data_end});
    }
}

}  // namespace tessolan
