#include "image_plan.hpp"

#include "board/file_names.hpp"
#include "env_text/cut_text.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace tessolan {

namespace {

// The text of the entries of the copy `board` boots, as the cut writes it, and of the one older
// code boots, whose block `block_at` gives where it is another copy; nothing where no copy is
// booted.
struct Booted {
    std::optional<ByteVector> current;
    std::optional<ByteVector> older;
    friend bool operator==(const Booted&, const Booted&) = default;
};
Booted booted_of(const BoardEnvironment& board, const std::function<ByteVector(std::int64_t)>& block_at)
{
    if (!board.booted) {
        return {};  // and none by the older rule either
    }
    ByteVector current = cut_text(board);
    if (board.booted_by_older_rule == board.booted) {
        return {current, current};
    }
    const ByteVector block = block_at(board.booted_by_older_rule->offset);
    return {std::move(current), entries_text(environment_entries(std::span(block).subspan(board.header())))};
}

// What the settling works on: the plan, with where each offset lies and what the parts changed.
class Settling {
public:
    explicit Settling(ImagePlan& plan) : plan_(plan) {}

    PlannedRegion* region_at(std::int64_t offset)
    {
        const auto found = std::ranges::find_if(
            plan_.regions, [offset](const PlannedRegion& planned) { return planned.holds(offset); });
        return found == plan_.regions.end() ? nullptr : &*found;
    }

    // Whether the planned front differs from spi.bin's over [offset, offset + size).
    bool changed(std::int64_t offset, std::int64_t size) const { return plan_.front.changed(offset, size); }

    // The planned front's table of checksum sizes as it stands, its rows spi.bin's where the plan
    // changed no byte of a place.
    ChecksumTable table() const
    {
        return {search_range(plan_.front.bytes()), *plan_.inputs.table,
                [this](std::int64_t offset, std::int64_t size) { return changed(offset, size); }};
    }

    // The same once the front is settled (the environment placed, the replaced copy marked): made
    // at the first call, for the steps after.
    const ChecksumTable& settled()
    {
        if (!settled_) {
            settled_ = table();
        }
        return *settled_;
    }

    void keep_booted_entries();
    void place_environment();
    void mark_replaced_copy();
    void name_brought_copies();
    void check_boot();

private:
    ImagePlan& plan_;
    std::optional<ChecksumTable> settled_;
    // The copy whose change made the board's entries be packed again: the part's bytes are that
    // copy now, its flag among them.
    std::optional<std::int64_t> covered_;
};

// A part that changes a copy of the environment, or makes the board boot other entries, leaves
// the board the entries it booted only when they are packed again at ENV_BLOCK_OFFSET.
void Settling::keep_booted_entries()
{
    const BoardEnvironment& board = plan_.inputs.board;
    if (verdict(plan_.environment()) != Region::Outcome::Kept || !board.booted || board.too_many()) {
        return;
    }
    std::optional<EnvironmentCopy> covered;
    for (const EnvironmentCopy& copy : board.others) {
        if (changed(copy.offset, board.size)) {
            covered = copy;
        }
    }
    const PlannedFront& front = plan_.front;
    const auto size = static_cast<std::size_t>(board.size);
    const Booted planned =
        booted_of(find_environment(search_range(front.bytes()), table()), [&](std::int64_t offset) {
            const auto block = front.bytes().subspan(static_cast<std::size_t>(offset), size);
            return ByteVector(block.begin(), block.end());
        });
    const Booted before = booted_of(board, [&](std::int64_t offset) {
        ByteVector block(size);
        for (std::size_t i = 0; i < size; ++i) {
            block[i] = front.base_at(offset + static_cast<std::int64_t>(i));
        }
        return block;
    });
    const bool boots_other = planned != before;
    if (!covered && !boots_other) {
        return;
    }
    // No part reaches the environment's block, which is spi.bin's until the environment is placed.
    EnvironmentPacking repacked = repacked_environment(
        board, plan_.front.bytes().subspan(static_cast<std::size_t>(ENV_BLOCK_OFFSET), ENV_BLOCK_SIZE));
    const EnvironmentCopy& by = covered ? *covered : *board.booted;
    if (PlannedRegion* part = region_at(by.offset)) {
        // Packed again with the flags every rule boots, they replace what older code booted.
        part->region.add(found::RepackedOver{by.offset, by == *board.booted,
                                             before.older && before.older != before.current});
    }
    if (covered) {
        covered_ = covered->offset;
    }
    plan_.environment() = std::move(repacked.region);
    plan_.environment_sizes = std::move(repacked.sizes);
}

void Settling::place_environment()
{
    if (verdict(plan_.environment()) == Region::Outcome::Packed) {
        plan_.front.put(ENV_BLOCK_OFFSET, plan_.environment().bytes);
    }
}

// The copy the new environment replaces is marked obsolete where its flag byte is spi.bin's.
void Settling::mark_replaced_copy()
{
    Region& environment = plan_.environment();
    const std::optional<ObsoleteCopy> replaced = replaced_copy(plan_.inputs.board);
    if (!replaced || replaced->offset == covered_ || verdict(environment) != Region::Outcome::Packed) {
        return;
    }
    const ObsoleteCopy& copy = *replaced;
    constexpr std::uint8_t OBSOLETE = OBSOLETE_FLAG;
    if (PlannedRegion* part = region_at(copy.flag_offset())) {
        // The part makes the copy its own only where it changes the copy's bytes.
        Marking marking = mark_obsolete(copy, changed(copy.offset, copy.size));
        if (marking.set) {
            plan_.front.put(copy.flag_offset(), std::span(&OBSOLETE, 1));
        }
        part->region.add(std::move(marking.finding));
        return;
    }
    plan_.front.put(copy.flag_offset(), std::span(&OBSOLETE, 1));
    environment.add(found::CopyMarked{copy.offset, copy.flag});
}

void Settling::name_brought_copies()
{
    const BoardEnvironment& board = plan_.inputs.board;
    const BoardEnvironment planned = find_environment(search_range(plan_.front.bytes()), settled());
    const std::vector<std::int64_t> before = board.copy_offsets();
    const auto header = static_cast<std::int64_t>(REDUNDANT_HEADER);
    // Where spi.bin gives the board no environment it boots and env_uboot packs none, nothing else
    // checks what the board boots from the new image.
    const bool unchecked = verdict(plan_.environment()) != Region::Outcome::Packed && !board.booted;
    for (const EnvironmentCopy& copy : planned.others) {
        PlannedRegion* part = region_at(copy.offset);
        // A flag byte the new image marks obsolete does not make a copy new.
        const bool brought = !std::ranges::binary_search(before, copy.offset) ||
                             changed(copy.offset, static_cast<std::int64_t>(COPY_FLAG_INDEX)) ||
                             changed(copy.offset + header, planned.size - header);
        if (part == nullptr || !brought) {
            continue;
        }
        Region& region = part->region;
        region.add(found::BringsBlock{copy.offset, copy.flag});
        const bool booted = copy == planned.booted;
        if (unchecked && (booted || copy == planned.booted_by_older_rule) &&
            verdict(region) != Region::Outcome::Failed) {
            region.add(found::BootsBrought{copy.offset, !booted});
        }
    }
}

// Each reason a rule would not boot the new environment, at every size it is made for, fails it
// in place of its packed line. Where no checksum held, it is read as the cut reads it: with a
// flag byte before the data.
void Settling::check_boot()
{
    const BoardEnvironment& board = plan_.inputs.board;
    Region& region = plan_.environment();
    if (verdict(region) != Region::Outcome::Packed) {
        return;
    }
    const EnvironmentFormat format =
        board.format == EnvironmentFormat::None ? EnvironmentFormat::Redundant : board.format;
    const std::size_t header = header_size(format);
    std::vector<BootProblem> problems;
    for (const std::int64_t size : plan_.environment_sizes) {
        const auto data = std::span(region.bytes).subspan(header, static_cast<std::size_t>(size) - header);
        for (const BootProblem& problem : boot_problems(search_range(plan_.front.bytes()), settled(), format,
                                                        size, environment_entries(data).entries)) {
            if (std::ranges::find(problems, problem) == problems.end()) {
                problems.push_back(problem);
            }
        }
    }
    for (const BootProblem& problem : problems) {
        region.add(found::NotBooted{problem});
    }
}

}  // namespace

ImagePlan plan_image(PackInputs& inputs)
{
    ImagePlan plan{inputs, PlannedFront(std::move(inputs.front)), {}, {}};
    const std::array<BinaryRegion, PART_COUNT> places = {BinaryRegion{BOOT_LOADER_LIMIT, true},
                                                         BinaryRegion{}, BinaryRegion{inputs.length, false}};
    for (std::size_t i = 0; i < PART_COUNT; ++i) {
        PartInput& input = inputs.parts[i];
        plan.regions[i] = PlannedRegion{&input, places[i], {}, Region(input.name), i != ENVIRONMENT_PART};
    }
    // The environment first, over spi.bin's block, before any part's bytes are put in the front.
    const PartInput& text = inputs.parts[ENVIRONMENT_PART];
    if (!text.status.ok()) {
        plan.environment().add(found::Failure{text.status});
    } else {
        EnvironmentPacking packing =
            environment_region(inputs.board, plan.front.bytes().subspan(ENV_BLOCK_OFFSET, ENV_BLOCK_SIZE),
                               text.part, inputs.parsed);
        plan.environment() = std::move(packing.region);
        plan.environment_sizes = std::move(packing.sizes);
    }
    for (PlannedRegion& planned : plan.regions) {
        if (planned.binary) {
            planned.plan = plan_binary_region(planned.place, *planned.input, plan.front, planned.region);
        }
    }
    Settling settling(plan);
    settling.keep_booted_entries();
    settling.place_environment();
    settling.mark_replaced_copy();
    settling.name_brought_copies();
    settling.check_boot();
    return plan;
}

}  // namespace tessolan
