#pragma once

// What the packer knows of a part and makes of its region of the new image.

#include "board/flash_layout.hpp"
#include "board/report.hpp"
#include "files/file_system.hpp"

#include <cstdint>
#include <optional>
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

// A region of the new image and the report lines that say what became of it.
struct Region {
    enum class Outcome {
        Kept,    // exactly as in spi.bin: the part is absent or unchanged
        Packed,  // made from the part
        Failed,  // the part cannot go in; the lines say why
    };
    Outcome outcome = Outcome::Kept;
    std::vector<std::string> report;
    ByteVector bytes;  // Packed, for the environment: the whole region
    bool failed() const noexcept { return outcome == Outcome::Failed; }
};

// A copy of the environment beside the new one, whose flag byte the new image sets to obsolete
// where that byte still comes from spi.bin.
struct ObsoleteCopy {
    std::int64_t offset = 0;
    std::int64_t size = 0;
    std::uint8_t flag = 0;  // as in spi.bin, never already obsolete
    std::int64_t flag_offset() const noexcept;
};

// What a binary region does with `copy`, when its flag byte lies in it: a part that `covers` the
// copy (changes any of its bytes) makes the copy the part's, and its flag stays; otherwise the
// byte is set. Either way one line says so.
struct Marking {
    bool set = false;
    std::string line;
};
Marking mark_obsolete(std::string_view name, const ObsoleteCopy& copy, bool covers);

// The region of a part that is absent (kept), not a file or empty (failed), or nothing when the
// part is a file with bytes. An empty part fails only where its region has room for a byte.
std::optional<Region> unusable_part(std::string_view name, const Part& part, std::int64_t room);
// " <name> not packed: <reason>": a part, or spi.bin under it, that could not be read.
Region part_unreadable(std::string_view name, const Status& status);
// " <name> not packed: <length> bytes, <excess> more than its <room>"
Region part_too_long(std::string_view name, std::int64_t length, std::int64_t room);

// A binary part written over the start of its region, which spans `start` up to `end`; the
// rest of the region keeps spi.bin's bytes. `data_end` is the offset just past the last byte of
// that rest that is not 0xFF (`start` plus the part's length when there is none). The lines say
// what was written and what was kept, and warn of data kept after the part.
std::vector<std::string> packed_over_lines(std::string_view name, std::int64_t start, std::int64_t length,
                                           std::int64_t end, std::int64_t data_end);

}  // namespace tessolan
