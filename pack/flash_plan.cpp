/*
 * Turns the sector runs of a Differing into text, once as report lines for a reader and once as a
 * flashrom layout. Runs are half open, so both forms print end - 1 as the last byte. Only the
 * report lines cut a long list short; the layout names every run.
 */
#include "flash_plan.hpp"

#include "board/file_names.hpp"
#include "board/report.hpp"

#include <string_view>

namespace tessolan {

namespace {

// A line names this many runs at the most, then says how many more there are.
constexpr std::size_t RUNS_SHOWN = 8;

// "0x60000 to 0x60FFF, 1 sector of 4 KiB; ...": the runs of `unit` bytes.
std::string runs_listed(const std::vector<ByteRange>& runs, std::int64_t unit, const std::string& what)
{
    std::string text;
    for (std::size_t i = 0; i < runs.size() && i < RUNS_SHOWN; ++i) {
        const ByteRange& run = runs[i];
        // Exact only when the run's bounds are multiples of unit: 0x60000 to 0x61000 by 4096 gives
        // 1, printed without the plural s.
        const std::int64_t count = (run.end - run.first) / unit;
        text.append(i == 0 ? "" : "; ")
            .append(hex(static_cast<std::uint64_t>(run.first)))
            .append(" to ")
            .append(hex(static_cast<std::uint64_t>(run.end - 1)))
            .append(", ")
            .append(std::to_string(count))
            .append(" ")
            .append(what)
            .append(count == 1 ? "" : "s")
            .append(" of ")
            .append(std::to_string(unit / 1024))
            .append(" KiB");
    }
    if (runs.size() > RUNS_SHOWN) {
        text.append("; and ")
            .append(std::to_string(runs.size() - RUNS_SHOWN))
            .append(" more (tessolan-pack --flashrom-layout lists them all)");
    }
    return text;
}

// "00060fff": an offset as flashrom's layout files give it, eight hex digits.
std::string layout_offset(std::int64_t offset)
{
    constexpr std::string_view DIGITS = "0123456789abcdef";
    std::string text(8, '0');
    auto value = static_cast<std::uint64_t>(offset);
    // Fills from the right and stops once value is 0, so the zeros set above stay as padding:
    // 0x60fff sets five digits and leaves three.
    for (std::size_t i = text.size(); i-- > 0 && value != 0; value >>= 4) {
        text[i] = DIGITS[value & 0xFU];
    }
    return text;
}

}  // namespace

std::vector<std::string> flash_lines(const Differing& differing)
{
    if (differing.sectors.empty()) {
        return {};
    }
    // Rounding out comes first because the block count in runs_listed needs bounds that are
    // multiples of the block size.
    return {part_line(PACKED_IMAGE_NAME, ": write ") + runs_listed(differing.sectors, SECTOR_SIZE, "sector"),
            part_line(PACKED_IMAGE_NAME, ": or, in 64 KiB blocks, write ") +
                runs_listed(rounded_out(differing.sectors, ERASE_BLOCK_SIZE), ERASE_BLOCK_SIZE, "block")};
}

std::string flashrom_layout(const Differing& differing)
{
    std::string layout;
    std::size_t number = 0;
    // The running number keeps the region names distinct; no runs give an empty text.
    for (const ByteRange& run : differing.sectors) {
        layout.append(layout_offset(run.first))
            .append(":")
            .append(layout_offset(run.end - 1))
            .append(" changed")
            .append(std::to_string(++number))
            .append("\n");
    }
    return layout;
}

}  // namespace tessolan
