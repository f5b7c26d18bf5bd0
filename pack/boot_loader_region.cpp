#include "boot_loader_region.hpp"

#include "extract/boot_loader.hpp"

#include <algorithm>

namespace tessolan {

Region boot_loader_region(std::span<const std::uint8_t> base, const Part& part)
{
    const std::string name(BOOT_LOADER_OUTPUT_NAME);
    if (!part.present) {
        return absent_part(name);
    }
    if (part.length > BOOT_LOADER_LIMIT) {
        return part_too_long(name, part.length, BOOT_LOADER_LIMIT);
    }
    if (part.bytes.size() <= base.size() && std::equal(part.bytes.begin(), part.bytes.end(), base.begin())) {
        return {Region::Outcome::Kept, {" " + name + " unchanged"}, {}};
    }
    ByteVector bytes = part.bytes;
    bytes.resize(BOOT_LOADER_LIMIT, 0xFF);
    return {Region::Outcome::Packed,
            {" " + name + " packed: " + hex(part.bytes.size()) + " bytes, 0xFF up to " + hex(BOOT_LOADER_LIMIT)},
            std::move(bytes)};
}

}  // namespace tessolan
