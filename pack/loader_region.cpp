#include "loader_region.hpp"

#include "extract/loader.hpp"

namespace tessolan {

Region loader_region(std::int64_t room, const Part& part, bool unchanged)
{
    const std::string name(LOADER_OUTPUT_NAME);
    if (!part.present) {
        return absent_part(name);
    }
    if (part.length > room) {
        return part_too_long(name, part.length, room);
    }
    if (unchanged) {
        return {Region::Outcome::Kept, {" " + name + " unchanged"}, {}};
    }
    return {Region::Outcome::Packed,
            {" " + name + " packed: " + hex(static_cast<std::uint64_t>(part.length)) + " bytes, 0xFF up to " +
             hex(static_cast<std::uint64_t>(LOADER_OFFSET + room))},
            {}};
}

}  // namespace tessolan
