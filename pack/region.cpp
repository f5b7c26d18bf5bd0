#include "region.hpp"

#include "board/environment.hpp"

namespace tessolan {

std::optional<Region> unusable_part(std::string_view name, const Part& part, std::int64_t room)
{
    if (part.kind == EntryKind::Absent) {
        return Region{Region::Outcome::Kept, {part_line(name, " absent, region kept from spi.bin")}, {}};
    }
    if (part.kind != EntryKind::File) {
        return Region{
            Region::Outcome::Failed, {part_line(name, " not packed: ").append(what_it_is(part.kind))}, {}};
    }
    if (part.length == 0 && room > 0) {
        // A failed copy leaves an empty file: taken as a part it would erase the whole region.
        return Region{
            Region::Outcome::Failed,
            {part_line(name, " not packed: the file is empty (delete it to keep the region from spi.bin)")},
            {}};
    }
    return std::nullopt;
}

Region part_unreadable(std::string_view name, const Status& status)
{
    return {Region::Outcome::Failed, {part_line(name, " not packed: ").append(status.reason())}, {}};
}

Region part_too_long(std::string_view name, std::int64_t length, std::int64_t room)
{
    return {Region::Outcome::Failed,
            {part_line(name, " not packed: ") + hex(length) + " bytes, " + hex(length - room) +
             " more than its " + hex(room)},
            {}};
}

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
