/*
 * Builds the region in one call: unusable or overlong parts return early, then a matching part
 * keeps it, and otherwise the part is joined to the base's tail.
 */
#include "boot_loader_region.hpp"

#include "board/file_names.hpp"

#include <algorithm>

namespace tessolan {

Region boot_loader_region(std::span<const std::uint8_t> base, const Part& part)
{
    const std::string name(BOOT_LOADER_OUTPUT_NAME);
    if (auto refused = unusable_part(name, part, BOOT_LOADER_LIMIT)) {
        return std::move(*refused);
    }
    if (part.length > BOOT_LOADER_LIMIT) {
        return part_too_long(name, part.length, BOOT_LOADER_LIMIT);
    }
    const auto length = static_cast<std::ptrdiff_t>(part.bytes.size());
    // The base must be at least as long as the part, as std::equal checks no end for it.
    if (std::equal(part.bytes.begin(), part.bytes.end(), base.begin())) {
        return {Region::Outcome::Kept, {" " + name + " unchanged"}, {}};
    }
    ByteVector bytes = part.bytes;
    bytes.insert(bytes.end(), base.begin() + length, base.end());
    // Searches backwards, stopping at the part: with length 4 and last data at index 6 the end is
    // 7; with none, 4.
    const auto last_data = std::find_if(bytes.rbegin(), bytes.rend() - length, [](std::uint8_t b) { return b != ERASED_BYTE; });
    return {Region::Outcome::Packed,
            packed_over_lines(name, 0, length, BOOT_LOADER_LIMIT, bytes.rend() - last_data),
            std::move(bytes)};
}

}  // namespace tessolan
