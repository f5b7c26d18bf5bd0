#pragma once

// What the packer knows of a part and makes of its region of the new image: the facts each step
// adds, the one verdict they give, and the lines each verdict says. A binary region's own lines
// are worded in binary_region.hpp, those of a copy marked obsolete in environment_region.hpp.

#include "board/flash_layout.hpp"
#include "board/report.hpp"
#include "files/file_system.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan {

// A part as the run found it: what stands at its name and, for a file, its length and, when its
// region has room for that many bytes, its bytes (a longer part is not read).
struct Part {
    EntryKind kind = EntryKind::Absent;
    std::int64_t length = 0;
    ByteVector bytes;
};

// A region of the new image as the run settles it: from the part read, the plan, the settling of
// the environment's copies and the scan of the new image, each adding what it finds. Its verdict is
// verdict()'s.
struct Region {
    explicit Region(std::string_view part = {}) : name(part) {}
    enum class Outcome {
        Kept,    // exactly as in spi.bin: the part is absent or unchanged
        Packed,  // made from the part
        Failed,  // the part cannot go in; its refusals say why
    };
    std::string_view name;                // the part's
    bool makes = false;                   // the plan puts bytes of its own in the region
    std::vector<std::string> notes;       // said first, whatever the verdict
    std::vector<std::string> refusals;    // each " <name> not packed: <reason>"; one refuses the part
    std::vector<std::string> kept_lines;  // what a kept region says
    std::vector<std::string> packed_lines;
    std::vector<std::string> remarks;  // said after a kept or packed region's lines
    ByteVector bytes;                  // the environment's, when it makes one: the whole block
};

// Failed with any refusal; else Packed where the plan makes the region, Kept where it does not.
Region::Outcome verdict(const Region& region);
// The region's lines: its notes, then its refusals, or the lines of its verdict and its remarks.
std::vector<std::string> region_lines(const Region& region);

// Adds " <name> not packed: <reason>".
void refuse(Region& region, std::string_view reason);
// A region kept from spi.bin and said so: " <name> unchanged".
void keep_unchanged(Region& region);

// The region of a part that is absent (kept), not a file or empty (refused), as true; false for a
// part that is a file with bytes, or empty where its region has room for none.
bool settle_unusable(Region& region, const Part& part, std::int64_t room);

}  // namespace tessolan
