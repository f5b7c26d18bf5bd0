#include "region.hpp"

#include <algorithm>
#include <type_traits>

namespace tessolan {

Said said_when(const Finding& finding)
{
    return std::visit([](const auto& kind) { return std::decay_t<decltype(kind)>::WHEN; }, finding);
}

Region::Outcome verdict(const Region& region)
{
    if (std::ranges::any_of(region.findings,
                            [](const Finding& finding) { return said_when(finding) == Said::Refusing; })) {
        return Region::Outcome::Failed;
    }
    return region.makes ? Region::Outcome::Packed : Region::Outcome::Kept;
}

bool settle_unusable(Region& region, const Part& part, std::int64_t room)
{
    if (part.kind == EntryKind::Absent) {
        region.add(found::Absent{});
        return true;
    }
    if (part.kind != EntryKind::File) {
        region.add(found::NotAFile{part.kind});
        return true;
    }
    if (part.length == 0 && room > 0) {
        // A failed copy leaves an empty file: taken as a part it would erase the whole region.
        region.add(found::EmptyPart{});
        return true;
    }
    return false;
}

}  // namespace tessolan
