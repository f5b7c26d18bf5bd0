#include "pack_image.hpp"

#include "image_plan.hpp"
#include "image_scan.hpp"
#include "pack_inputs.hpp"
#include "pack_report.hpp"

#include "board/file_names.hpp"
#include "files/file_access.hpp"

#include <algorithm>
#include <optional>

namespace tessolan {

namespace {

// The new image as runs in its order: the planned front, the rest of the loader image's part
// when it reaches so far, then spi.bin's own bytes to the end.
std::vector<Extent> extents_of(const ImagePlan& plan)
{
    const std::int64_t front_end = plan.front.size();
    const PlannedRegion& loader = plan.regions[LOADER_PART];
    const std::int64_t part_end = LOADER_OFFSET + loader.plan.length;
    std::vector<Extent> extents = {{Extent::Source::Planned, 0, front_end, nullptr}};
    if (verdict(loader.region) == Region::Outcome::Packed && loader.input->rest) {
        extents.push_back({Extent::Source::Part, front_end, part_end - front_end, loader.input->rest.get()});
    }
    if (const std::int64_t kept_from = std::max(part_end, front_end); kept_from < plan.inputs.length) {
        extents.push_back({Extent::Source::Base, kept_from, plan.inputs.length - kept_from, nullptr});
    }
    return extents;
}

// Where the scan looks in each binary region the plan makes: its part, and spi.bin's bytes after
// a shorter one up to the region's end as the image holds it.
std::array<RegionSpan, PART_COUNT> spans_of(const ImagePlan& plan)
{
    std::array<RegionSpan, PART_COUNT> spans{};
    for (std::size_t index = 0; index < PART_COUNT; ++index) {
        const PlannedRegion& planned = plan.regions[index];
        if (planned.binary && verdict(planned.region) == Region::Outcome::Packed) {
            const std::int64_t start = planned.input->start;
            spans[index] = {true, start, start + planned.plan.length,
                            std::min(planned.place.end, plan.inputs.length), planned.input->part.bytes};
        }
    }
    return spans;
}

// An unchanged part beside an edit that a second cut kept as <name>.old is found so.
void remark_other_old(PlannedRegion& planned)
{
    const PartInput& input = *planned.input;
    if (input.other_old && input.part.kind == EntryKind::File &&
        verdict(planned.region) == Region::Outcome::Kept) {
        planned.region.add(found::OtherOld{});
    }
}

// spi.bin's failure in the scan, where the image is not of one dump: a read that failed or ended
// early, or a spi.bin rewritten in place or replaced under its name while the run read it.
Status image_held(FileSystem& files, const Status& scanned)
{
    if (!scanned.ok()) {
        return scanned;
    }
    const auto again = files.open_input(IMAGE_NAME);
    return again.handle ? Status() : again.status;
}

}  // namespace

Packed pack_image(FileSystem& files, PackMode mode)
{
    PackInputs inputs;
    const Status read = read_pack_inputs(files, inputs);
    PackEnd end;
    end.read = inputs.read;
    end.earlier_output = inputs.earlier_output;
    end.checked = mode == PackMode::Check;
    if (!read.ok()) {
        end.unread = read;
        return {pack_report(nullptr, end), false, read.reason(), {}};
    }
    ImagePlan plan = plan_image(inputs);

    // One scan in the image's order, writing only when every region can be made and no further
    // read of the chip contradicts spi.bin; otherwise it still reads the parts to say what became
    // of them. A check makes the real run's checks of spi-new.bin and its .old, and writes nothing.
    const bool made = end.read.contradicting() == nullptr &&
                      std::ranges::none_of(plan.regions, [](const PlannedRegion& planned) {
                          return verdict(planned.region) == Region::Outcome::Failed;
                      });
    std::optional<OutputWriter> output;
    if (made) {
        output.emplace(files, PACKED_IMAGE_NAME, end.checked ? OutputRun::Check : OutputRun::Write);
    }
    const ImageScan scan =
        scan_image(plan.front, *inputs.image, extents_of(plan), spans_of(plan), output ? &*output : nullptr);

    // What the scan found settles each binary region, through the same verdict.
    for (std::size_t index = 0; index < PART_COUNT; ++index) {
        PlannedRegion& planned = plan.regions[index];
        if (planned.binary) {
            const RegionFacts& facts = scan.regions[index];
            const std::int64_t part_end = planned.input->start + planned.plan.length;
            // Only the loader image's region reaches past the front, where a read can fail.
            const Status failed = index != LOADER_PART ? Status() : !scan.part.ok() ? scan.part : scan.base;
            settle_seen(planned.place, *planned.input, planned.plan,
                        {facts.same, facts.data_end.value_or(part_end), failed}, planned.region);
        }
        remark_other_old(planned);
        if (verdict(planned.region) == Region::Outcome::Failed) {
            end.refused.push_back(planned.input->name);
        }
    }
    end.image = image_held(files, scan.base);
    if (!output || !end.refused.empty() || !end.image.ok()) {
        if (output) {
            output->discard();
        }
    } else {
        end.written = output->close();
        end.differing = scan.differing;
    }
    const auto why = not_created_reason(end);
    return {pack_report(&plan, end), !why, why.value_or(""), end.differing};
}

}  // namespace tessolan
