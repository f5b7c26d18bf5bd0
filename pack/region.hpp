#pragma once

// What the packer knows of a part and makes of its region of the new image: the findings each step
// adds, as values with their numbers, and the one verdict they give. region_lines.hpp words them,
// when the run is over.

#include "board/board_import.hpp"
#include "board/environment.hpp"
#include "board/flash_layout.hpp"
#include "files/file_system.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessolan {

// A part as the run found it: what stands at its name and, for a file, its length and, when its
// region has room for that many bytes, its bytes (a longer part is not read).
struct Part {
    EntryKind kind = EntryKind::Absent;
    std::int64_t length = 0;
    ByteVector bytes;
};

// When a finding is said: each kind of finding below names its own.
enum class Said {
    First,       // before all else
    Refusing,    // it fails the region
    WhenKept,    // after "unchanged" or "absent"
    WhenPacked,  // the packed region's lines
    After,       // after a kept or packed region's lines
};

// What the run finds of a region, one kind each. Offsets are in the image.
namespace found {

// Said first, whatever the verdict.
struct TextNote {  // the parser's, of env_uboot's lines
    static constexpr Said WHEN = Said::First;
    std::string text;
};
struct NoClosingNul {  // spi.bin's environment fills its size
    static constexpr Said WHEN = Said::First;
};
struct ObsoleteBlock {  // the block's flag says obsolete, and no newer copy is in spi.bin
    static constexpr Said WHEN = Said::First;
};
struct ErasedFlag {  // the block's flag is the erased byte
    static constexpr Said WHEN = Said::First;
};
struct EntriesChange {  // what the new entries change, and do to the board
    static constexpr Said WHEN = Said::First;
    std::vector<Variable> after;
};

// Each refuses the part.
struct Failure {  // the part, or spi.bin under it, cannot be read
    static constexpr Said WHEN = Said::Refusing;
    Status status;
};
struct NotAFile {
    static constexpr Said WHEN = Said::Refusing;
    EntryKind kind;
};
struct EmptyPart {
    static constexpr Said WHEN = Said::Refusing;
};
struct PartTooLong {
    static constexpr Said WHEN = Said::Refusing;
    std::int64_t length = 0;
    std::int64_t room = 0;
};
struct TextTooLong {  // over ENV_TEXT_LIMIT, and not read
    static constexpr Said WHEN = Said::Refusing;
    std::int64_t length = 0;
};
struct TextError {  // the parser's, of a line it cannot store
    static constexpr Said WHEN = Said::Refusing;
    std::string text;
};
struct MoreErrors {
    static constexpr Said WHEN = Said::Refusing;
    std::size_t count = 0;
};
struct NoRoom {
    static constexpr Said WHEN = Said::Refusing;
    std::int64_t used = 0;
    std::int64_t room = 0;
};
struct TooManyCopies {
    static constexpr Said WHEN = Said::Refusing;
};
struct NotBooted {  // a reason a rule would not boot the new environment
    static constexpr Said WHEN = Said::Refusing;
    BootProblem problem;
};
struct BootsBrought {  // the block a part brings at `offset` would be booted, and nothing checks it
    static constexpr Said WHEN = Said::Refusing;
    std::int64_t offset = 0;
    bool by_older_rule = false;
};

// Said by a kept region.
struct Absent {
    static constexpr Said WHEN = Said::WhenKept;
};
struct ImportFails {  // spi.bin's entries, kept as they are
    static constexpr Said WHEN = Said::WhenKept;
    std::size_t entry = 0;
};

// Said by a packed region.
struct EnvironmentPacked {
    static constexpr Said WHEN = Said::WhenPacked;
    std::size_t entry_count = 0;
    std::int64_t used = 0;
    std::int64_t first_size = 0;  // the smallest size its checksum holds at
    std::uint32_t checksum = 0;
};
struct BinaryPacked {  // over the region from `start` to `end`; spi.bin's data up to `data_end`
    static constexpr Said WHEN = Said::WhenPacked;
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int64_t end = 0;
    std::int64_t data_end = 0;
};

// Said after a kept or packed region's lines; before the refusal of a brought block.
struct RepackedOver {  // the part changes the copy at `offset`, so the board's entries are packed again
    static constexpr Said WHEN = Said::After;
    std::int64_t offset = 0;
    bool booted = false;
    bool older_boots_other = false;  // older boot loaders booted other entries than the board
};
struct CoversCopy {  // the part changes the copy whose flag it would have marked
    static constexpr Said WHEN = Said::After;
    std::int64_t offset = 0;
};
struct FlagSet {  // the part's byte set to mark the copy at `offset` obsolete
    static constexpr Said WHEN = Said::After;
    std::int64_t offset = 0;
    std::uint8_t flag = 0;
};
struct CopyMarked {  // the environment's: spi.bin's copy at `offset` marked obsolete
    static constexpr Said WHEN = Said::After;
    std::int64_t offset = 0;
    std::uint8_t flag = 0;
};
struct BringsBlock {
    static constexpr Said WHEN = Said::After;
    std::int64_t offset = 0;
    std::uint8_t flag = 0;
};
struct OtherOld {  // <name>.old beside an unchanged part holds other bytes
    static constexpr Said WHEN = Said::After;
};

}  // namespace found

using Finding =
    std::variant<found::TextNote, found::NoClosingNul, found::ObsoleteBlock, found::ErasedFlag,
                 found::EntriesChange, found::Failure, found::NotAFile, found::EmptyPart, found::PartTooLong,
                 found::TextTooLong, found::TextError, found::MoreErrors, found::NoRoom, found::TooManyCopies,
                 found::NotBooted, found::BootsBrought, found::Absent, found::ImportFails,
                 found::EnvironmentPacked, found::BinaryPacked, found::RepackedOver, found::CoversCopy,
                 found::FlagSet, found::CopyMarked, found::BringsBlock, found::OtherOld>;

Said said_when(const Finding& finding);

// A region of the new image as the run settles it: from the part read, the plan, the settling of
// the environment's copies and the scan of the new image, each adding what it finds.
struct Region {
    explicit Region(std::string_view part = {}) : name(part) {}
    enum class Outcome {
        Kept,    // exactly as in spi.bin: the part is absent or unchanged
        Packed,  // made from the part
        Failed,  // the part cannot go in; its refusals say why
    };
    std::string_view name;  // the part's
    bool makes = false;     // the plan puts bytes of its own in the region
    std::vector<Finding> findings;
    ByteVector bytes;  // the environment's, when it makes one: the whole block
    void add(Finding finding) { findings.push_back(std::move(finding)); }
};

// Failed with any refusing finding; else Packed where the plan makes the region, Kept where not.
Region::Outcome verdict(const Region& region);

// Whether `part` leaves nothing to plan: absent (kept), not a file or empty where its region has
// room (refused), each found in `region`.
bool settle_unusable(Region& region, const Part& part, std::int64_t room);

}  // namespace tessolan
