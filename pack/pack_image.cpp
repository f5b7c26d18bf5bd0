#include "pack_image.hpp"

#include "image_pass.hpp"
#include "image_plan.hpp"
#include "pack_inputs.hpp"
#include "pack_report.hpp"

#include "board/file_names.hpp"
#include "board/report.hpp"
#include "files/file_access.hpp"

#include <algorithm>
#include <optional>

namespace tessolan {

namespace {

// The runs of the image past its front: the rest of the loader image's part, when it reaches
// so far, then spi.bin's own bytes to the end (looked at for data after a shorter part).
std::vector<TailExtent> tail_of(const ImagePlan& plan)
{
    const std::int64_t front_end = plan.front.size();
    const PlannedRegion& loader = plan.regions[LOADER_PART];
    const bool packed = verdict(loader.region) == Region::Outcome::Packed;
    const std::int64_t part_end = LOADER_OFFSET + loader.plan.length;
    std::vector<TailExtent> tail;
    if (packed && loader.input->rest) {
        tail.push_back({front_end, part_end - front_end, loader.input->rest.get(), false});
    }
    if (const std::int64_t kept_from = std::max(part_end, front_end); kept_from < plan.inputs.length) {
        tail.push_back({kept_from, plan.inputs.length - kept_from, nullptr, packed});
    }
    return tail;
}

// What the whole image shows of a binary region: its bytes in the front from the plan, and those
// past it from the pass, when the region reaches so far.
RegionSeen seen_of(const PlannedRegion& part, const PlannedFront& front, const PassSeen* tail)
{
    const std::int64_t end = part.input->start + part.plan.length;
    RegionSeen seen{part.front_same, end, {}};
    for (std::int64_t at = std::min(part.place.end, front.size()); at > end; --at) {
        if (front.base_at(at - 1) != ERASED_BYTE) {
            seen.data_end = at;
            break;
        }
    }
    if (tail != nullptr) {
        seen.same = seen.same && tail->part_same;
        seen.data_end = std::max(seen.data_end, tail->data_end.value_or(end));
        seen.status = !tail->part.ok() ? tail->part : tail->base;
    }
    return seen;
}

// " env_uboot: env_uboot.old beside it holds other bytes (kept when tessolan ran again); rename it
// to env_uboot to pack it": an unchanged part beside an edit that a second cut kept.
void remark_other_old(PlannedRegion& planned)
{
    const PartInput& input = *planned.input;
    if (!input.other_old || input.part.kind != EntryKind::File ||
        verdict(planned.region) != Region::Outcome::Kept) {
        return;
    }
    const std::string name(input.name);
    const std::string old = name + std::string(EARLIER_SUFFIX);
    planned.region.remarks.push_back(
        part_line(name, ": ") + old +
        " beside it holds other bytes (kept when tessolan ran again); rename it to " + name + " to pack it");
}

// spi.bin's failure in the pass, where the image is not of one dump: a read that failed or ended
// early, or a spi.bin rewritten in place or replaced under its name while the run read it.
Status image_held(FileSystem& files, const Status& pass)
{
    if (!pass.ok()) {
        return pass;
    }
    const auto again = files.open_input(IMAGE_NAME);
    return again.handle ? Status() : again.status;
}

// The front's differences, then the tail's.
Differing all_differing(const PlannedFront& front, const PassSeen& seen)
{
    Differing all = front.differing();
    all.add(seen.differing);
    return all;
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

    // One pass in the image's order, writing only when every region can be made and no further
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
    const PassSeen seen =
        image_pass(plan.front.bytes(), *inputs.image, tail_of(plan), output ? &*output : nullptr);

    // What the pass found settles each binary region, through the same verdict.
    for (PlannedRegion& planned : plan.regions) {
        if (planned.binary) {
            settle_seen(
                planned.place, *planned.input, planned.plan,
                seen_of(planned, plan.front, &planned == &plan.regions[LOADER_PART] ? &seen : nullptr),
                planned.region);
        }
        remark_other_old(planned);
        if (verdict(planned.region) == Region::Outcome::Failed) {
            end.refused.push_back(planned.input->name);
        }
    }
    end.image = image_held(files, seen.base);
    if (!output || !end.refused.empty() || !end.image.ok()) {
        if (output) {
            output->discard();
        }
    } else {
        end.written = output->close();
        end.differing = all_differing(plan.front, seen);
    }
    const auto why = not_created_reason(end);
    return {pack_report(&plan, end), !why, why.value_or(""), end.differing};
}

}  // namespace tessolan
