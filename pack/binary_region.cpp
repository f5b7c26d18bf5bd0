#include "binary_region.hpp"

#include "board/file_names.hpp"

#include <algorithm>

namespace tessolan {

namespace {

// The next block of `reader` that lies before `end`.
std::span<const std::uint8_t> block_before(ImageReader& reader, std::int64_t end)
{
    const std::int64_t left = end - reader.image_position();
    return left > 0
               ? reader.read_block(static_cast<std::size_t>(std::min<std::int64_t>(left, FILE_BUFFER_SIZE)))
               : std::span<const std::uint8_t>();
}

// True while the bytes `compared` has read from `base` are those of `block`, read on as far.
bool same_on(ImageReader& base, std::span<const std::uint8_t> block)
{
    for (std::size_t compared = 0; compared < block.size();) {
        const auto under = base.read_block(block.size() - compared);
        if (under.empty() || !std::ranges::equal(under, block.subspan(compared, under.size()))) {
            return false;
        }
        compared += under.size();
    }
    return true;
}

// Whether the part holds spi.bin's bytes at the region's start, read through once; a failure to
// read either is the region's.
struct Compared {
    bool same = false;
    std::optional<Region> failure;
};
Compared compare_first(FileSystem& files, const BinaryRegion& region, std::int64_t length)
{
    ImageReader part(files, region.name, 0);
    ImageReader base(files, IMAGE_NAME, region.start);
    bool same = true;
    for (auto block = block_before(part, length); same && !block.empty();
         block = block_before(part, length)) {
        same = same_on(base, block);
    }
    part.close();
    base.close();
    for (const ImageReader* reader : {&part, &base}) {
        if (!reader->status().ok()) {
            return {false, part_unreadable(region.name, reader->status())};
        }
    }
    return {same, std::nullopt};
}

// spi.bin's bytes of the whole region into `image`, as they stand.
Status keep_region(FileSystem& files, const BinaryRegion& region, NewImage& image)
{
    ImageReader kept(files, IMAGE_NAME, region.start);
    image.write_rest_of(kept, region.end);
    kept.close();
    return kept.status();
}

// spi.bin's bytes of the region from `from` to its end into `image`, and the offset just past the
// last of them that is not 0xFF (`from` when there is none).
struct Rest {
    std::int64_t data_end = 0;
    Status status;
};
Rest write_rest(FileSystem& files, const BinaryRegion& region, std::int64_t from, NewImage& image)
{
    ImageReader rest(files, IMAGE_NAME, from);
    Rest written{from, {}};
    for (auto block = block_before(rest, region.end); !block.empty();
         block = block_before(rest, region.end)) {
        image.write(block);
        const auto last =
            std::find_if(block.rbegin(), block.rend(), [](std::uint8_t b) { return b != ERASED_BYTE; });
        if (last != block.rend()) {
            written.data_end = rest.image_position() - (last - block.rbegin());
        }
    }
    rest.close();
    written.status = rest.status();
    return written;
}

}  // namespace

BinaryPlan plan_binary_region(FileSystem& files, const BinaryRegion& region)
{
    const std::int64_t room = region.end - region.start;
    const EntryKind kind = files.entry_kind(region.name);
    BinaryPlan plan;
    if (kind != EntryKind::File) {
        const Region refused = *unusable_part(region.name, {kind, 0, {}}, room);
        plan.kind =
            refused.outcome == Region::Outcome::Kept ? BinaryPlan::Kind::Keep : BinaryPlan::Kind::Refused;
        plan.report = refused.report;
        return plan;
    }
    auto part = std::make_unique<ImageReader>(files, region.name, 0);
    const std::int64_t length = part->length();
    std::optional<Region> refused;
    if (!part->status().ok()) {
        refused = part_unreadable(region.name, part->status());
    } else if (length > room) {
        refused = part_too_long(region.name, length, room);
    } else if (length == 0 && room == 0) {
        // An image that ends where its loader image starts has nothing to lose.
        plan.report = {part_line(region.name, " unchanged")};
        return plan;
    } else {
        refused = unusable_part(region.name, {kind, length, {}}, room);
    }
    if (refused) {
        plan.kind = BinaryPlan::Kind::Refused;
        plan.report = refused->report;
        return plan;
    }
    plan.kind = length == room ? BinaryPlan::Kind::Fill : BinaryPlan::Kind::Over;
    plan.length = length;
    plan.part = std::move(part);
    return plan;
}

Region write_binary_region(FileSystem& files, const BinaryRegion& region, BinaryPlan plan, NewImage& image,
                           const std::optional<ObsoleteCopy>& mark)
{
    if (plan.kind == BinaryPlan::Kind::Refused) {
        return {Region::Outcome::Failed, std::move(plan.report), {}};
    }
    const bool marked = mark && mark->flag_offset() >= region.start && mark->flag_offset() < region.end;
    std::optional<std::string> marking;
    // Whether a part changes anything decides whose the copy is, before its flag is written.
    const auto mark_it = [&](bool packed) {
        if (marked) {
            const Marking marks = mark_obsolete(region.name, *mark, packed, region.start, plan.length);
            if (marks.set) {
                image.set_obsolete_at(mark->flag_offset());
            }
            marking = marks.line;
        }
    };
    const auto with_marking = [&](Region made) {
        if (marking && made.outcome != Region::Outcome::Failed) {
            made.report.push_back(*marking);
        }
        return made;
    };

    if (plan.kind == BinaryPlan::Kind::Keep) {
        mark_it(false);
        if (image.writing()) {
            if (const Status kept = keep_region(files, region, image); !kept.ok()) {
                return part_unreadable(region.name, kept);
            }
        }
        return with_marking({Region::Outcome::Kept, std::move(plan.report), {}});
    }
    // A part may leave the region unchanged when it fills it, or where a shorter one may.
    const bool compare = plan.kind == BinaryPlan::Kind::Fill || region.shorter_part_may_be_unchanged;
    if (marked && compare) {
        const Compared compared = compare_first(files, region, plan.length);
        if (compared.failure) {
            return *compared.failure;
        }
        mark_it(!compared.same);
    } else {
        mark_it(true);
    }

    // The part, compared on the way with spi.bin's bytes under it where that may leave the region
    // unchanged.
    ImageReader& part = *plan.part;
    std::optional<ImageReader> base;
    if (compare) {
        base.emplace(files, IMAGE_NAME, region.start);
    }
    bool same = compare;
    for (auto block = block_before(part, plan.length); !block.empty();
         block = block_before(part, plan.length)) {
        image.write(block);
        same = same && same_on(*base, block);
    }
    part.close();
    if (!part.status().ok()) {
        return part_unreadable(region.name, part.status());
    }
    if (base) {
        base->close();
        if (!base->status().ok()) {
            return part_unreadable(region.name, base->status());
        }
    }
    const std::int64_t part_end = region.start + plan.length;
    std::int64_t data_end = part_end;
    if (plan.kind == BinaryPlan::Kind::Over) {
        const Rest rest = write_rest(files, region, part_end, image);
        if (!rest.status.ok()) {
            return part_unreadable(region.name, rest.status);
        }
        data_end = rest.data_end;
    }
    if (same) {
        return with_marking({Region::Outcome::Kept, {part_line(region.name, " unchanged")}, {}});
    }
    return with_marking({Region::Outcome::Packed,
                         packed_over_lines(region.name, region.start, plan.length, region.end, data_end),
                         {}});
}

}  // namespace tessolan
