/*
 * Settles what a region's collected facts amount to and words the lines for it. Other steps add
 * refusals, notes and lines to a Region; the outcome is not stored but worked out from them when
 * asked, so a refusal added late still counts. The helpers here either change a Region or build
 * text, and none of them touches the image's bytes.
 */
#include "region.hpp"

#include "board/environment.hpp"

namespace tessolan {

Region::Outcome verdict(const Region& region)
{
    // Refusals are tested first, so one refusal outweighs a plan that already makes the region.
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
    // Remarks are left out for a refused part, while its notes are still said.
    if (outcome != Region::Outcome::Failed) {
        lines.insert(lines.end(), region.remarks.begin(), region.remarks.end());
    }
    return lines;
}

void refuse(Region& region, std::string_view reason)
{
    region.refusals.push_back(part_line(region.name, " not packed: ").append(reason));
}

// Replaces any kept lines set before, but leaves refusals alone, so a region already refused stays
// Failed.
void keep_unchanged(Region& region)
{
    region.makes = false;
    region.kept_lines = {part_line(region.name, " unchanged")};
}

// True means the region is settled and the caller has nothing more to plan from the part.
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

// Expects length to be greater than room. A part of 0x120 bytes for a room of 0x100 is reported as
// 0x20 more than its 0x100.
void refuse_too_long(Region& region, std::int64_t length, std::int64_t room)
{
    refuse(region, hex(length) + " bytes, " + hex(length - room) + " more than its " + hex(room));
}

// With start 0x1000, length 0x200, end 0x2000 and data_end 0x1800, the part ends at 0x1200. The
// warning then names data from 0x1200 up to 0x17ff and a part of 0x800 bytes that would replace
// it.
std::vector<std::string> packed_over_lines(std::string_view name, std::int64_t start, std::int64_t length,
                                           std::int64_t end, std::int64_t data_end)
{
    std::vector<std::string> lines;
    const std::int64_t part_end = start + length;
    if (data_end > part_end) {
        lines.push_back(part_line(name, ": spi.bin holds data from ") + hex(part_end) + " up to " +
                        hex(data_end - 1) + " after the part, kept (a part of " + hex(data_end - start) +
                        " bytes replaces it)");
    }
    std::string packed = part_line(name, " packed: ") + hex(length) + " bytes";
    // A part that fills its region exactly leaves nothing kept, so this clause is dropped.
    if (part_end < end) {
        packed += ", spi.bin's bytes kept from " + hex(part_end) + " to the region's end at " + hex(end);
    }
    lines.push_back(std::move(packed));
    return lines;
}

std::int64_t ObsoleteCopy::flag_offset() const noexcept
{
    return offset + static_cast<std::int64_t>(COPY_FLAG_INDEX);
}

// Only decides and words the result; the caller has to write the flag byte when set is true.
Marking mark_obsolete(std::string_view name, const ObsoleteCopy& copy, bool covers)
{
    if (covers) {
        return {false, part_line(name, ": covers the environment copy at ") + hex(copy.offset) +
                           ", which the board no longer reads as it was"};
    }
    return {true, part_line(name, ": byte ") + hex(copy.flag_offset()) + " set from " + hex_byte(copy.flag) +
                      " to " + hex_byte(OBSOLETE_FLAG) +
                      " (the flag of the environment copy there); the rest kept from spi.bin"};
}

}  // namespace tessolan
