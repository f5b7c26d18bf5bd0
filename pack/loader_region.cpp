/*
 * Settles the loader region by the first test that applies, so a part that is unusable or too long
 * fails even when `unchanged` is set. A part of exactly `room` bytes still fits.
 */
#include "loader_region.hpp"

#include "board/file_names.hpp"

namespace tessolan {

Region loader_region(std::int64_t room, const Part& part, bool unchanged, std::int64_t data_end)
{
    const std::string name(LOADER_OUTPUT_NAME);
    if (auto refused = unusable_part(name, part, room)) {
        return std::move(*refused);
    }
    if (part.length > room) {
        return part_too_long(name, part.length, room);
    }
    if (unchanged) {
        return {Region::Outcome::Kept, {" " + name + " unchanged"}, {}};
    }
    return {Region::Outcome::Packed, packed_over_lines(name, LOADER_OFFSET, part.length, LOADER_OFFSET + room, data_end),
            {}};
}

}  // namespace tessolan
