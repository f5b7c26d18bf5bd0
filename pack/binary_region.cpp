#include "binary_region.hpp"

#include <algorithm>

namespace tessolan {

BinaryPlan plan_binary_region(FileSystem& files, const BinaryRegion& region, PlannedFront& front)
{
    const std::int64_t room = region.end - region.start;
    const EntryKind kind = files.entry_kind(region.name);
    BinaryPlan plan;
    if (kind != EntryKind::File) {
        const Region refused = *unusable_part(region.name, {kind, 0, {}}, room);
        plan.outcome = refused.outcome;
        plan.report = refused.report;
        return plan;
    }
    auto part = std::make_unique<InputReader>(files, region.name, 0);
    const std::int64_t length = part->length();
    std::optional<Region> refused;
    if (!part->status().ok()) {
        refused = part_unreadable(region.name, part->status());
    } else if (length > room) {
        refused = part_too_long(region.name, length, room);
    } else if (length == 0 && room == 0) {
        // An image that ends where its loader image starts has nothing to lose.
        plan.report = {part_line(region.name, " unchanged")};
        return plan;
    } else {
        refused = unusable_part(region.name, {kind, length, {}}, room);
    }
    if (!refused) {
        const std::int64_t in_front = std::clamp<std::int64_t>(front.size() - region.start, 0, length);
        for (std::int64_t filled = 0; filled < in_front;) {
            const auto block = part->read_block(static_cast<std::size_t>(in_front - filled));
            if (block.empty()) {
                break;
            }
            front.put(region.start + filled, block);
            filled += static_cast<std::int64_t>(block.size());
        }
        if (!part->status().ok()) {
            refused = part_unreadable(region.name, part->status());
        }
    }
    if (refused) {
        plan.outcome = Region::Outcome::Failed;
        plan.report = refused->report;
        return plan;
    }
    plan.outcome = Region::Outcome::Packed;
    plan.length = length;
    plan.may_be_unchanged = length == room || region.shorter_part_may_be_unchanged;
    if (part->position() < length) {
        plan.rest = std::move(part);
    } else {
        part->close();
        if (!part->status().ok()) {
            plan.outcome = Region::Outcome::Failed;
            plan.report = part_unreadable(region.name, part->status()).report;
        }
    }
    return plan;
}

Region binary_region_result(const BinaryRegion& region, const BinaryPlan& plan, const RegionSeen& seen)
{
    if (!plan.packed()) {
        return {plan.outcome, plan.report, {}};
    }
    if (!seen.status.ok()) {
        return part_unreadable(region.name, seen.status);
    }
    if (plan.may_be_unchanged && seen.same) {
        return {Region::Outcome::Kept, {part_line(region.name, " unchanged")}, {}};
    }
    return {Region::Outcome::Packed,
            packed_over_lines(region.name, region.start, plan.length, region.end, seen.data_end),
            {}};
}

}  // namespace tessolan
