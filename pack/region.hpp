#pragma once

// What the packer knows of a part and makes of its region of the new image.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan {

using ByteVector = std::vector<std::uint8_t>;

// A part as the run found it: absent, or present with its length and, when its region has room
// for that many bytes, its bytes (a longer part is not read).
struct Part {
    bool present = false;
    std::int64_t length = 0;
    ByteVector bytes;
};

// A region of the new image and the report lines that say what became of it.
struct Region {
    enum class Outcome {
        Kept,    // exactly as in spi.bin: the part is absent or unchanged
        Packed,  // made from the part
        Failed,  // the part cannot go in; the lines say why
    };
    Outcome outcome = Outcome::Kept;
    std::vector<std::string> report;
    ByteVector bytes;  // Packed, for the boot loader and the environment: the whole region
};

// " <name> absent, region kept from spi.bin"
// " <name><text>": a report line about one file.
std::string part_line(std::string_view name, std::string_view text);

Region absent_part(std::string_view name);
// " <name> not packed: <length> bytes, <excess> more than its <room>"
Region part_too_long(std::string_view name, std::int64_t length, std::int64_t room);

// "0x3A010": how the reports give offsets and lengths.
std::string hex(std::uint64_t value);

}  // namespace tessolan
