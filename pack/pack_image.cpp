#include "pack_image.hpp"

#include "binary_region.hpp"
#include "environment_region.hpp"
#include "image_pass.hpp"

#include "board/file_names.hpp"
#include "board/report.hpp"
#include "files/file_access.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace tessolan {

namespace {

constexpr BinaryRegion BOOT_LOADER{BOOT_LOADER_OUTPUT_NAME, 0, BOOT_LOADER_LIMIT, true};

// Fills the front of `into` with `bytes` from `offset` on, as far as they reach; gives how many.
std::size_t read_from(std::span<const std::uint8_t> bytes, std::int64_t offset, std::span<std::uint8_t> into)
{
    const auto from = static_cast<std::size_t>(
        std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(bytes.size())));
    const std::size_t count = std::min(into.size(), bytes.size() - from);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), count, into.begin());
    return count;
}

// The environment a board boots from an image whose first bytes are `front`: the search reads
// nothing past COPY_SEARCH_END, which the front reaches where the image does.
BoardEnvironment environment_of(std::span<const std::uint8_t> front, std::int64_t length)
{
    return find_environment(length, [front](std::int64_t offset, std::span<std::uint8_t> into) {
        return read_from(front, offset, into);
    });
}

// spi.bin as the packer holds it: its bytes up to COPY_SEARCH_END, its length and the environment
// the board boots from it, with the image still open past those bytes for the pass.
struct Base {
    std::unique_ptr<ImageReader> image;
    ByteVector front;
    std::int64_t length = 0;
    BoardEnvironment board;
    std::span<const std::uint8_t> environment_block() const
    {
        return std::span(front).subspan(ENV_BLOCK_OFFSET, ENV_BLOCK_SIZE);
    }
};

// A failure when spi.bin cannot be read or ends before the loader image.
Status read_base(FileSystem& files, Base& base)
{
    base.image = std::make_unique<ImageReader>(files, IMAGE_NAME, 0);
    base.length = base.image->length();
    base.front.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(base.length, 0, COPY_SEARCH_END)));
    while (base.front.size() < base.front.capacity()) {
        const auto block = base.image->read_block(base.front.capacity() - base.front.size());
        if (block.empty()) {
            break;
        }
        base.front.insert(base.front.end(), block.begin(), block.end());
    }
    if (!base.image->status().ok()) {
        return base.image->status();
    }
    if (base.length < LOADER_OFFSET) {
        return Status::failure("spi.bin holds " + hex(base.length) + " bytes, fewer than the " +
                               hex(LOADER_OFFSET) + " before its loader image");
    }
    base.board = environment_of(base.front, base.length);
    return {};
}

// env_uboot as it stands, read up to ENV_TEXT_LIMIT.
EnvironmentPacking pack_environment(FileSystem& files, const Base& base)
{
    const EntryKind kind = files.entry_kind(ENV_OUTPUT_NAME);
    Part text{kind, 0, {}};
    if (kind == EntryKind::File) {
        ImageReader reader(files, ENV_OUTPUT_NAME, 0);
        text.length = reader.length();
        if (reader.status().ok() && text.length <= ENV_TEXT_LIMIT) {
            text.bytes.resize(static_cast<std::size_t>(text.length));
            text.bytes.resize(reader.read_at(0, text.bytes));
        }
        reader.close();
        if (!reader.status().ok()) {
            return {part_unreadable(ENV_OUTPUT_NAME, reader.status()), std::nullopt};
        }
    }
    return environment_region(base.board, base.environment_block(), text);
}

bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::int64_t from,
                std::int64_t to)
{
    const auto start =
        static_cast<std::size_t>(std::clamp<std::int64_t>(from, 0, static_cast<std::int64_t>(a.size())));
    const auto end =
        static_cast<std::size_t>(std::clamp<std::int64_t>(to, from, static_cast<std::int64_t>(a.size())));
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(start),
                      a.begin() + static_cast<std::ptrdiff_t>(end),
                      b.begin() + static_cast<std::ptrdiff_t>(start));
}

// The entries of the copy `board` boots, and of the one older code boots; nothing for a copy
// that is not there.
struct Booted {
    std::optional<ByteVector> current;
    std::optional<ByteVector> older;
    friend bool operator==(const Booted&, const Booted&) = default;
};
Booted booted_text(const BoardEnvironment& board, std::span<const std::uint8_t> front)
{
    const auto text_at = [&](const std::optional<EnvironmentCopy>& copy) -> std::optional<ByteVector> {
        if (!copy) {
            return std::nullopt;
        }
        const auto block = std::span(front).subspan(static_cast<std::size_t>(copy->offset),
                                                    static_cast<std::size_t>(board.size));
        return environment_text(environment_entries(block.subspan(board.header())));
    };
    return {text_at(board.booted), text_at(board.booted_by_older_rule)};
}

// A binary region with its plan and the lines the environment's copies add to it.
struct PlannedRegion {
    const BinaryRegion* region;
    BinaryPlan plan;
    std::vector<std::string> copy_lines;
    bool front_same = true;  // the part's bytes in the front are spi.bin's
    bool holds(std::int64_t offset) const noexcept { return offset >= region->start && offset < region->end; }
};

}  // namespace

Packed pack_image(FileSystem& files, PackMode mode)
{
    const std::string not_created = part_line(PACKED_IMAGE_NAME, " not created: ");
    Base base;
    if (const Status read = read_base(files, base); !read.ok()) {
        return {{not_created + read.reason()}, false};
    }
    const BoardEnvironment& board = base.board;
    EnvironmentPacking environment = pack_environment(files, base);
    const BinaryRegion loader{LOADER_OUTPUT_NAME, LOADER_OFFSET, base.length, false};

    // The new image's front as planned: spi.bin's, the parts over it, then the new environment.
    ByteVector front = base.front;
    std::array<PlannedRegion, 2> binary{
        PlannedRegion{&BOOT_LOADER, plan_binary_region(files, BOOT_LOADER, front), {}},
        PlannedRegion{&loader, plan_binary_region(files, loader, front), {}}};
    const auto region_at = [&](std::int64_t offset) -> PlannedRegion* {
        for (PlannedRegion& planned : binary) {
            if (planned.holds(offset)) {
                return &planned;
            }
        }
        return nullptr;
    };
    const auto changed_by_part = [&](std::int64_t offset, std::int64_t size) {
        return !same_bytes(front, base.front, offset, offset + size);
    };
    for (PlannedRegion& part : binary) {
        part.front_same = !changed_by_part(part.region->start, part.plan.length);
    }
    // Whether a part leaves its region as spi.bin has it, read to its end: for the rare part that
    // reaches past the front and holds the copy whose flag the new image must set, this compares
    // its bytes past the front once before the pass reads them again.
    const auto region_unchanged = [&](PlannedRegion& part) {
        if (!part.plan.packed() || !part.plan.may_be_unchanged || !part.front_same) {
            return !part.plan.packed();
        }
        if (!part.plan.rest) {
            return true;
        }
        ByteVector mine(FILE_BUFFER_SIZE);
        ByteVector theirs(FILE_BUFFER_SIZE);
        for (auto at = static_cast<std::int64_t>(front.size()); at < part.region->start + part.plan.length;) {
            const std::size_t got = part.plan.rest->read_at(at - part.region->start, mine);
            if (got == 0 || base.image->read_at(at, std::span(theirs).first(got)) != got ||
                !std::equal(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(got), theirs.begin())) {
                return false;
            }
            at += static_cast<std::int64_t>(got);
        }
        return true;
    };

    // A part that changes a copy of the environment, or makes the board boot other entries, leaves
    // the board the entries it booted only when they are packed again at ENV_BLOCK_OFFSET.
    if (environment.region.outcome == Region::Outcome::Kept && board.booted && !board.too_many()) {
        std::optional<EnvironmentCopy> covered;
        for (const EnvironmentCopy& copy : board.others) {
            if (changed_by_part(copy.offset, board.size)) {
                covered = copy;
            }
        }
        const bool boots_other =
            booted_text(environment_of(front, base.length), front) != booted_text(board, base.front);
        if (covered || boots_other) {
            EnvironmentPacking repacked = repacked_environment(board, base.environment_block());
            const EnvironmentCopy& by = covered ? *covered : *board.booted;
            if (PlannedRegion* part = region_at(by.offset)) {
                part->copy_lines.push_back(
                    part_line(part->region->name, ": covers the environment copy at ") + hex(by.offset) +
                    (by == *board.booted ? ", which the board boots" : "") +
                    "; the board will boot spi.bin's entries from " + hex(ENV_BLOCK_OFFSET) +
                    ", packed there again");
            }
            if (covered && repacked.obsolete && repacked.obsolete->offset == covered->offset) {
                repacked.obsolete.reset();  // the part's bytes are the copy now, its flag among them
            }
            environment = std::move(repacked);
        }
    }
    if (environment.region.outcome == Region::Outcome::Packed) {
        std::ranges::copy(environment.region.bytes, front.begin() + ENV_BLOCK_OFFSET);
    }

    // The copy the new environment replaces is marked obsolete where its flag byte still is spi.bin's.
    if (environment.obsolete && environment.region.outcome == Region::Outcome::Packed) {
        const ObsoleteCopy& copy = *environment.obsolete;
        const auto flag_at = static_cast<std::size_t>(copy.flag_offset());
        if (PlannedRegion* part = region_at(copy.flag_offset())) {
            const BinaryRegion& region = *part->region;
            const bool changed = !region_unchanged(*part);
            const Marking marking =
                mark_obsolete(region.name, copy, changed, region.start, part->plan.length);
            if (marking.set) {
                front[flag_at] = OBSOLETE_FLAG;
            }
            part->copy_lines.push_back(marking.line);
        } else {
            front[flag_at] = OBSOLETE_FLAG;
            environment.region.report.push_back(part_line(ENV_OUTPUT_NAME, ": the copy at ") +
                                                hex(copy.offset) + " marked obsolete (flag " +
                                                hex_byte(copy.flag) + " to " + hex_byte(OBSOLETE_FLAG) +
                                                "); the board boots the new one at " + hex(ENV_BLOCK_OFFSET));
        }
    }

    // What the board boots from the image as planned.
    const BoardEnvironment planned = environment_of(front, base.length);
    const std::vector<std::int64_t> before = board.copy_offsets();
    for (const EnvironmentCopy& copy : planned.others) {
        PlannedRegion* part = region_at(copy.offset);
        // A flag byte the new image marks obsolete does not make a copy new.
        const bool brought = !std::ranges::binary_search(before, copy.offset) ||
                             changed_by_part(copy.offset, static_cast<std::int64_t>(COPY_FLAG_INDEX)) ||
                             changed_by_part(copy.offset + static_cast<std::int64_t>(REDUNDANT_HEADER),
                                             planned.size - static_cast<std::int64_t>(REDUNDANT_HEADER));
        if (part != nullptr && brought) {
            // Appended from a view, so the text stays whole in the program (lintian reads it).
            constexpr std::string_view HOLDS = " that holds as an environment copy (flag ";
            part->copy_lines.push_back(part_line(part->region->name, ": brings a block at ")
                                           .append(hex(copy.offset))
                                           .append(HOLDS)
                                           .append(hex_byte(copy.flag))
                                           .append(")"));
        }
    }
    if (environment.region.outcome == Region::Outcome::Packed && board.format != EnvironmentFormat::None) {
        const auto data = std::span(environment.region.bytes)
                              .subspan(board.header(), static_cast<std::size_t>(board.size) - board.header());
        const auto problems = boot_problems(
            base.length,
            [&front](std::int64_t offset, std::span<std::uint8_t> into) {
                return read_from(front, offset, into);
            },
            board.format, board.size, environment_entries(data).entries);
        if (!problems.empty()) {
            environment.region.report.pop_back();  // the packed line, which a packed region ends with
            for (const auto& problem : problems) {
                environment.region.report.push_back(
                    part_line(ENV_OUTPUT_NAME, " not packed: ").append(problem));
            }
            environment.region.outcome = Region::Outcome::Failed;
        }
    }

    // One pass in the image's order, writing only when every region can be made; otherwise it
    // still reads the parts to say what became of them.
    const bool made =
        std::ranges::none_of(
            binary, [](const PlannedRegion& p) { return p.plan.outcome == Region::Outcome::Failed; }) &&
        !environment.region.failed();
    std::optional<OutputWriter> output;
    if (made && mode == PackMode::Write) {
        output.emplace(files, PACKED_IMAGE_NAME);
    }
    const auto front_end = static_cast<std::int64_t>(front.size());
    std::vector<TailExtent> tail;
    const BinaryPlan& loader_plan = binary[1].plan;
    const std::int64_t part_end = LOADER_OFFSET + loader_plan.length;
    if (loader_plan.packed() && loader_plan.rest) {
        tail.push_back({front_end, part_end - front_end, loader_plan.rest.get(), false});
    }
    if (const std::int64_t kept_from = std::max(part_end, front_end); kept_from < base.length) {
        tail.push_back({kept_from, base.length - kept_from, nullptr, loader_plan.packed()});
    }
    const PassSeen seen = image_pass(base.front, front, *base.image, tail, output ? &*output : nullptr);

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
    for (PlannedRegion& part : binary) {
        const BinaryRegion& region = *part.region;
        const std::int64_t end = region.start + part.plan.length;
        RegionSeen region_seen{part.front_same, end, {}};
        const auto in_front =
            std::span(base.front).subspan(0, static_cast<std::size_t>(std::min(region.end, front_end)));
        for (auto at = static_cast<std::int64_t>(in_front.size()); at > end; --at) {
            if (in_front[static_cast<std::size_t>(at - 1)] != ERASED_BYTE) {
                region_seen.data_end = at;
                break;
            }
        }
        if (&part == &binary[1]) {
            region_seen.same = region_seen.same && seen.part_same;
            region_seen.data_end = std::max(region_seen.data_end, seen.data_end.value_or(end));
            region_seen.status = !seen.part.ok() ? seen.part : seen.base;
        }
        const Region result = binary_region_result(region, part.plan, region_seen);
        if (&part == &binary[1]) {
            add(ENV_OUTPUT_NAME, environment.region, {});
        }
        add(region.name, result, part.copy_lines);
    }
    packed.report.push_back(environment_verdict(board));
    if (!failed_parts.empty()) {
        if (output) {
            output->discard();
        }
        std::string names;
        for (const std::string_view name : failed_parts) {
            names.append(names.empty() ? "" : ", ").append(name);
        }
        packed.report.push_back(not_created + names + " not packed");
        return packed;
    }
    const std::string differ = seen.differing == 0
                                   ? part_line(PACKED_IMAGE_NAME, ": the same bytes as spi.bin")
                                   : part_line(PACKED_IMAGE_NAME, ": ") + std::to_string(seen.differing) +
                                         (seen.differing == 1 ? " byte differs" : " bytes differ") +
                                         " from spi.bin, from " + hex(seen.first) + " to " + hex(seen.last);
    if (!output) {
        packed.report.push_back(differ);
        packed.report.push_back(part_line(PACKED_IMAGE_NAME, " not written (--check)"));
        packed.created = true;
        return packed;
    }
    const Closed written = output->close();
    if (!written.status.ok()) {
        packed.report.push_back(not_created + written.status.reason());
        return packed;
    }
    packed.report.push_back(differ);
    packed.report.push_back(part_line(PACKED_IMAGE_NAME, " created"));
    if (written.kept_earlier) {
        packed.report.push_back(kept_earlier_line(PACKED_IMAGE_NAME));
    }
    packed.created = true;
    return packed;
}

}  // namespace tessolan
