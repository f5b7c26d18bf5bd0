#include "pack_image.hpp"

#include "image_pass.hpp"
#include "image_plan.hpp"

#include "board/file_names.hpp"
#include "board/report.hpp"
#include "files/file_access.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace tessolan {

namespace {

// spi.bin's bytes up to COPY_SEARCH_END into `front`, and what `base` holds of it; a failure when
// spi.bin cannot be read or ends before the loader image.
Status read_base(FileSystem& files, BaseImage& base, ByteVector& front)
{
    base.image = std::make_unique<InputReader>(files, IMAGE_NAME, 0);
    base.length = base.image->length();
    front.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(base.length, 0, COPY_SEARCH_END)));
    while (front.size() < front.capacity()) {
        const auto block = base.image->read_block(front.capacity() - front.size());
        if (block.empty()) {
            break;
        }
        front.insert(front.end(), block.begin(), block.end());
    }
    if (!base.image->status().ok()) {
        return base.image->status();
    }
    if (base.length < LOADER_OFFSET) {
        return Status::failure("spi.bin holds " + hex(base.length) + " bytes, fewer than the " +
                               hex(LOADER_OFFSET) + " before its loader image");
    }
    base.board = environment_of(front, base.length);
    return {};
}

// env_uboot as it stands, read up to ENV_TEXT_LIMIT into `text`.
EnvironmentPacking pack_environment(FileSystem& files, const BoardEnvironment& board,
                                    std::span<const std::uint8_t> block, Part& text)
{
    const EntryKind kind = files.entry_kind(ENV_OUTPUT_NAME);
    text = {kind, 0, {}};
    if (kind == EntryKind::File) {
        InputReader reader(files, ENV_OUTPUT_NAME, 0);
        text.length = reader.length();
        if (reader.status().ok() && text.length <= ENV_TEXT_LIMIT) {
            text.bytes.resize(static_cast<std::size_t>(text.length));
            text.bytes.resize(reader.read_at(0, text.bytes));
        }
        reader.close();
        if (!reader.status().ok()) {
            return {part_unreadable(ENV_OUTPUT_NAME, reader.status()), std::nullopt, {}};
        }
    }
    return environment_region(board, block, text);
}

// The runs of the image past its front: the rest of the loader image's part, when it reaches
// so far, then spi.bin's own bytes to the end (looked at for data after a shorter part).
std::vector<TailExtent> tail_of(const ImagePlan& plan)
{
    const std::int64_t front_end = plan.front.size();
    const BinaryPlan& loader = plan.binary[1].plan;
    const std::int64_t part_end = LOADER_OFFSET + loader.length;
    std::vector<TailExtent> tail;
    if (loader.packed() && loader.rest) {
        tail.push_back({front_end, part_end - front_end, loader.rest.get(), false});
    }
    if (const std::int64_t kept_from = std::max(part_end, front_end); kept_from < plan.base.length) {
        tail.push_back({kept_from, plan.base.length - kept_from, nullptr, loader.packed()});
    }
    return tail;
}

// What the whole image shows of a binary region: its bytes in the front from the plan, and those
// past it from the pass, when the region reaches so far.
RegionSeen seen_of(const PlannedRegion& part, const PlannedFront& front, const PassSeen* tail)
{
    const BinaryRegion& region = part.region;
    const std::int64_t end = region.start + part.plan.length;
    RegionSeen seen{part.front_same, end, {}};
    for (std::int64_t at = std::min(region.end, front.size()); at > end; --at) {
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

// " spi-new.bin: N bytes differ from spi.bin, from 0xFIRST to 0xLAST", or the same bytes: the
// front's differences, then the tail's.
std::string differ_line(const PlannedFront& front, const PassSeen& seen)
{
    Differing all = front.differing();
    if (seen.differing.count > 0) {
        all = {all.count + seen.differing.count, all.count > 0 ? all.first : seen.differing.first,
               seen.differing.last};
    }
    if (all.count == 0) {
        return part_line(PACKED_IMAGE_NAME, ": the same bytes as spi.bin");
    }
    return part_line(PACKED_IMAGE_NAME, ": ") + std::to_string(all.count) +
           (all.count == 1 ? " byte differs" : " bytes differ") + " from spi.bin, from " + hex(all.first) +
           " to " + hex(all.last);
}

// Whether <name>.old stands beside an unchanged part and holds other bytes than it: an edit that a
// run of tessolan kept when it cut the dump again. `part_at` gives the part's bytes; a .old that
// cannot be read, or a link at its name, says nothing.
bool earlier_edit_beside(FileSystem& files, std::string_view name, std::int64_t length, const ReadAt& part_at)
{
    const auto opened = files.open_earlier(std::string(name) + std::string(EARLIER_SUFFIX));
    if (!opened.handle) {
        return false;
    }
    if (opened.handle->length() != length) {
        return true;
    }
    ByteVector old_bytes(FILE_BUFFER_SIZE);
    ByteVector part_bytes(FILE_BUFFER_SIZE);
    for (std::int64_t at = 0; at < length;) {
        const auto read = opened.handle->read_at(at, old_bytes);
        if (read.count == 0) {
            return false;
        }
        const auto part = std::span(part_bytes).first(read.count);
        if (part_at(at, part) != read.count || !std::equal(part.begin(), part.end(), old_bytes.begin())) {
            return true;
        }
        at += static_cast<std::int64_t>(read.count);
    }
    return false;
}

// " env_uboot: env_uboot.old beside it holds other bytes (kept when tessolan ran again); rename it
// to env_uboot to pack it"
std::string earlier_edit_line(std::string_view name)
{
    const std::string old = std::string(name) + std::string(EARLIER_SUFFIX);
    return part_line(name, ": ") + old +
           " beside it holds other bytes (kept when tessolan ran again); rename it to " + std::string(name) +
           " to pack it";
}

// Which unchanged parts stand beside a .old of other bytes: an edit that a second cut kept.
struct EarlierEdits {
    bool boot_loader = false;
    bool environment = false;
    bool loader = false;
};
EarlierEdits earlier_edits(FileSystem& files, const ImagePlan& plan, const Part& text,
                           const Region& boot_loader_region, const Region& loader_region)
{
    const auto& [boot_loader, loader] = plan.binary;
    EarlierEdits edits;
    const auto front_at = [&plan](std::int64_t start) {
        return [&plan, start](std::int64_t offset, std::span<std::uint8_t> into) {
            std::size_t count = 0;
            for (std::int64_t at = start + offset; count < into.size() && at < plan.front.size(); ++at) {
                into[count++] = plan.front.base_at(at);  // spi.bin's, which an unchanged part holds
            }
            return count;
        };
    };
    edits.boot_loader =
        boot_loader_region.outcome == Region::Outcome::Kept && boot_loader.plan.packed() &&
        earlier_edit_beside(files, BOOT_LOADER_OUTPUT_NAME, boot_loader.plan.length, front_at(0));
    edits.environment =
        plan.environment.region.outcome == Region::Outcome::Kept && text.kind == EntryKind::File &&
        earlier_edit_beside(
            files, ENV_OUTPUT_NAME, text.length, [&text](std::int64_t offset, std::span<std::uint8_t> into) {
                const auto from = std::min(static_cast<std::size_t>(offset), text.bytes.size());
                const std::size_t count = std::min(into.size(), text.bytes.size() - from);
                std::copy_n(text.bytes.begin() + static_cast<std::ptrdiff_t>(from), count, into.begin());
                return count;
            });
    if (loader_region.outcome == Region::Outcome::Kept && loader.plan.packed()) {
        // The part is spi.bin's tail: past the front it is read again, as rarely as such a .old
        // of the part's length stands beside it.
        std::optional<InputReader> tail;
        const auto in_front = front_at(LOADER_OFFSET);
        edits.loader = earlier_edit_beside(
            files, LOADER_OUTPUT_NAME, loader.plan.length,
            [&](std::int64_t offset, std::span<std::uint8_t> into) {
                std::size_t filled = in_front(offset, into);
                if (filled < into.size()) {
                    if (!tail) {
                        tail.emplace(files, IMAGE_NAME, LOADER_OFFSET);
                    }
                    filled += tail->read_at(LOADER_OFFSET + offset + static_cast<std::int64_t>(filled),
                                            into.subspan(filled));
                }
                return filled;
            });
    }
    return edits;
}

// The run's lines, ended by the one that says spi-new.bin was not created and why, and then, where
// an earlier spi-new.bin stands, that it is not this run's: it must not be flashed for it.
Packed not_created(FileSystem& files, std::vector<std::string> report, std::string_view why)
{
    report.push_back(part_line(PACKED_IMAGE_NAME, " not created: ").append(why));
    if (files.entry_kind(PACKED_IMAGE_NAME) == EntryKind::File) {
        report.push_back(
            part_line(PACKED_IMAGE_NAME,
                      ": the one in this folder is from an earlier run and does not hold these parts"));
    }
    return {std::move(report), false};
}

}  // namespace

Packed pack_image(FileSystem& files, PackMode mode)
{
    BaseImage base;
    ByteVector front;
    if (const Status read = read_base(files, base, front); !read.ok()) {
        return not_created(files, {}, read.reason());
    }
    Part text;
    EnvironmentPacking environment =
        pack_environment(files, base.board, std::span(front).subspan(ENV_BLOCK_OFFSET, ENV_BLOCK_SIZE), text);
    ImagePlan plan = plan_image(files, base, std::move(front), std::move(environment));
    settle_environment(plan);
    const auto& [boot_loader, loader] = plan.binary;

    // One pass in the image's order, writing only when every region can be made; otherwise it
    // still reads the parts to say what became of them.
    const bool made = boot_loader.plan.outcome != Region::Outcome::Failed &&
                      loader.plan.outcome != Region::Outcome::Failed && !plan.environment.region.failed();
    // A check makes the real run's checks of spi-new.bin and its .old, and writes nothing.
    std::optional<OutputWriter> output;
    if (made) {
        output.emplace(files, PACKED_IMAGE_NAME,
                       mode == PackMode::Write ? OutputRun::Write : OutputRun::Check);
    }
    const PassSeen seen =
        image_pass(plan.front.bytes(), *base.image, tail_of(plan), output ? &*output : nullptr);

    Packed packed;
    std::vector<std::string_view> failed_parts;
    const auto add = [&](std::string_view name, const Region& region, const std::vector<std::string>& more) {
        packed.report.insert(packed.report.end(), region.report.begin(), region.report.end());
        if (region.failed()) {
            failed_parts.push_back(name);
        } else {
            packed.report.insert(packed.report.end(), more.begin(), more.end());
        }
    };
    const Region boot_loader_region =
        binary_region_result(boot_loader.region, boot_loader.plan, seen_of(boot_loader, plan.front, nullptr));
    const Region loader_region =
        binary_region_result(loader.region, loader.plan, seen_of(loader, plan.front, &seen));

    const EarlierEdits edits = earlier_edits(files, plan, text, boot_loader_region, loader_region);
    std::vector<std::string> boot_loader_lines = boot_loader.copy_lines;
    std::vector<std::string> environment_lines;
    std::vector<std::string> loader_lines = loader.copy_lines;
    for (const auto& [beside, name, lines] :
         {std::tuple{edits.boot_loader, BOOT_LOADER_OUTPUT_NAME, &boot_loader_lines},
          std::tuple{edits.environment, ENV_OUTPUT_NAME, &environment_lines},
          std::tuple{edits.loader, LOADER_OUTPUT_NAME, &loader_lines}}) {
        if (beside) {
            lines->push_back(earlier_edit_line(name));
        }
    }
    add(BOOT_LOADER_OUTPUT_NAME, boot_loader_region, boot_loader_lines);
    add(ENV_OUTPUT_NAME, plan.environment.region, environment_lines);
    add(LOADER_OUTPUT_NAME, loader_region, loader_lines);
    packed.report.push_back(environment_verdict(base.board));
    if (!failed_parts.empty()) {
        if (output) {
            output->discard();
        }
        std::string names;
        for (const std::string_view name : failed_parts) {
            names.append(names.empty() ? "" : ", ").append(name);
        }
        return not_created(files, std::move(packed.report), names + " not packed");
    }
    const Closed written = output->close();
    if (!written.status.ok()) {
        return not_created(files, std::move(packed.report), written.status.reason());
    }
    packed.report.push_back(differ_line(plan.front, seen));
    packed.created = true;
    if (mode == PackMode::Check) {
        packed.report.push_back(part_line(PACKED_IMAGE_NAME, " not written (--check)"));
        return packed;
    }
    packed.report.push_back(part_line(PACKED_IMAGE_NAME, " created"));
    if (written.kept_as) {
        packed.report.push_back(
            kept_earlier_line(PACKED_IMAGE_NAME, *written.kept_as, written.earlier_old_kept_as));
    }
    return packed;
}

}  // namespace tessolan
