#include "image_scan.hpp"

#include "board/flash_layout.hpp"

#include <algorithm>

namespace tessolan {

namespace {

// The bytes of `bytes` (which start at `at` in the image) that lie in [from, to), and where they
// start.
struct Slice {
    std::int64_t at = 0;
    std::span<const std::uint8_t> bytes;
    std::int64_t end() const noexcept { return at + static_cast<std::int64_t>(bytes.size()); }
};
Slice within(std::int64_t at, std::span<const std::uint8_t> bytes, std::int64_t from, std::int64_t to)
{
    const auto size = static_cast<std::int64_t>(bytes.size());
    const std::int64_t begin = std::clamp<std::int64_t>(from - at, 0, size);
    const std::int64_t end = std::clamp<std::int64_t>(to - at, begin, size);
    return {at + begin,
            bytes.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin))};
}

class Scanner {
public:
    Scanner(const std::array<RegionSpan, PART_COUNT>& spans, OutputWriter* output)
        : spans_(spans), output_(output)
    {
    }

    // Looks at `made`, the new image's bytes from `at`, over `under`, spi.bin's there (fewer
    // where spi.bin ends), and writes them.
    void look(std::int64_t at, std::span<const std::uint8_t> made, std::span<const std::uint8_t> under)
    {
        if (!std::ranges::equal(made, under)) {
            for (std::size_t i = 0; i < made.size(); ++i) {
                if (i >= under.size() || made[i] != under[i]) {
                    scan.differing.add(at + static_cast<std::int64_t>(i));
                }
            }
        }
        for (std::size_t index = 0; index < PART_COUNT; ++index) {
            if (spans_[index].made) {
                look_at_region(spans_[index], scan.regions[index], at, made, under);
            }
        }
        if (output_ != nullptr) {
            output_->write_bytes(made);
        }
    }

    // Whether a run of spi.bin's own bytes from `at` to the end falls where a region looks.
    bool looked_at(std::int64_t at) const
    {
        return std::ranges::any_of(spans_, [at](const RegionSpan& span) {
            return span.made && span.part_end < span.end && span.end > at;
        });
    }

    OutputWriter* output() const noexcept { return output_; }

    ImageScan scan;

private:
    static void look_at_region(const RegionSpan& span, RegionFacts& facts, std::int64_t at,
                               std::span<const std::uint8_t> made, std::span<const std::uint8_t> under)
    {
        // The part's bytes: those the front holds in memory, else the ones made here.
        const Slice part = within(at, made, span.start, span.part_end);
        if (facts.same && !part.bytes.empty()) {
            const Slice in_front = within(span.start, span.in_front, part.at, part.end());
            const auto bytes = in_front.bytes.size() == part.bytes.size() ? in_front.bytes : part.bytes;
            facts.same = std::ranges::equal(bytes, within(at, under, part.at, part.end()).bytes);
        }
        // spi.bin's data after it.
        const Slice after = within(at, under, span.part_end, span.end);
        const auto last = std::find_if(after.bytes.rbegin(), after.bytes.rend(),
                                       [](std::uint8_t b) { return b != ERASED_BYTE; });
        if (last != after.bytes.rend()) {
            facts.data_end = after.end() - (last - after.bytes.rbegin());
        }
    }

    const std::array<RegionSpan, PART_COUNT>& spans_;
    OutputWriter* output_;
};

void scan_planned(Scanner& scanner, const PlannedFront& front, const Extent& extent)
{
    ByteVector under(FILE_BUFFER_SIZE);
    for (std::int64_t done = 0; done < extent.length;) {
        const auto count =
            static_cast<std::size_t>(std::min<std::int64_t>(extent.length - done, FILE_BUFFER_SIZE));
        const std::int64_t at = extent.at + done;
        front.base_into(at, std::span(under).first(count));
        scanner.look(at, front.bytes().subspan(static_cast<std::size_t>(at), count),
                     std::span(under).first(count));
        done += static_cast<std::int64_t>(count);
    }
}

// The part's next bytes, over spi.bin's read in the blocks its reader holds.
void scan_part(Scanner& scanner, const Extent& extent, InputReader& base)
{
    for (std::int64_t done = 0; done < extent.length;) {
        const auto block = extent.part->read_block(
            static_cast<std::size_t>(std::min<std::int64_t>(extent.length - done, FILE_BUFFER_SIZE)));
        if (block.empty()) {
            break;
        }
        for (std::size_t looked = 0; looked < block.size();) {
            const auto piece = block.subspan(looked);
            const auto under = base.read_block(piece.size());
            // Where spi.bin has no more bytes, the rest of the part differs.
            const auto made = under.empty() ? piece : piece.first(under.size());
            scanner.look(extent.at + done + static_cast<std::int64_t>(looked), made, under);
            looked += made.size();
        }
        done += static_cast<std::int64_t>(block.size());
    }
    extent.part->close();
    scanner.scan.part = extent.part->status();
}

// spi.bin's own bytes to its end: looked at where a region looks, else copied whole.
void scan_base(Scanner& scanner, const Extent& extent, InputReader& base)
{
    if (!scanner.looked_at(extent.at)) {
        if (scanner.output() != nullptr) {
            base.copy_to_end(*scanner.output());
        }
        return;
    }
    for (std::int64_t at = base.position();; at = base.position()) {
        const auto block = base.read_block(FILE_BUFFER_SIZE);
        if (block.empty()) {
            return;
        }
        scanner.look(at, block, block);
    }
}

}  // namespace

ImageScan scan_image(const PlannedFront& front, InputReader& base, const std::vector<Extent>& extents,
                     const std::array<RegionSpan, PART_COUNT>& spans, OutputWriter* output)
{
    Scanner scanner(spans, output);
    for (const Extent& extent : extents) {
        switch (extent.source) {
        case Extent::Source::Planned:
            scan_planned(scanner, front, extent);
            break;
        case Extent::Source::Part:
            scan_part(scanner, extent, base);
            break;
        case Extent::Source::Base:
            scan_base(scanner, extent, base);
            break;
        }
    }
    base.close();
    scanner.scan.base = base.status();
    return std::move(scanner.scan);
}

}  // namespace tessolan
