#include "region.hpp"

namespace tessolan {

Region::Outcome verdict(const Region& region)
{
    if (!region.refusals.empty()) {
        return Region::Outcome::Failed;
    }
    return region.makes ? Region::Outcome::Packed : Region::Outcome::Kept;
}

std::vector<std::string> region_lines(const Region& region)
{
    std::vector<std::string> lines = region.notes;
    const Region::Outcome outcome = verdict(region);
    const auto& said = outcome == Region::Outcome::Failed   ? region.refusals
                       : outcome == Region::Outcome::Packed ? region.packed_lines
                                                            : region.kept_lines;
    lines.insert(lines.end(), said.begin(), said.end());
    if (outcome != Region::Outcome::Failed) {
        lines.insert(lines.end(), region.remarks.begin(), region.remarks.end());
    }
    return lines;
}

void refuse(Region& region, std::string_view reason)
{
    region.refusals.push_back(part_line(region.name, " not packed: ").append(reason));
}

void keep_unchanged(Region& region)
{
    region.makes = false;
    region.kept_lines = {part_line(region.name, " unchanged")};
}

bool settle_unusable(Region& region, const Part& part, std::int64_t room)
{
    if (part.kind == EntryKind::Absent) {
        region.kept_lines = {part_line(region.name, " absent, region kept from spi.bin")};
        return true;
    }
    if (part.kind != EntryKind::File) {
        refuse(region, what_it_is(part.kind));
        return true;
    }
    if (part.length == 0 && room > 0) {
        // A failed copy leaves an empty file: taken as a part it would erase the whole region.
        refuse(region, "the file is empty (delete it to keep the region from spi.bin)");
        return true;
    }
    return false;
}

}  // namespace tessolan
