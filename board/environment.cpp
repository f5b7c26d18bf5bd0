#include "environment.hpp"

#include "crc32.hpp"
#include "report.hpp"

#include <algorithm>

namespace tessolan {

namespace {

// The image's bytes [offset, offset + count) that `range` holds, fewer where it ends.
std::span<const std::uint8_t> bytes_at(std::span<const std::uint8_t> range, std::int64_t offset,
                                       std::int64_t count)
{
    const auto from = static_cast<std::size_t>(
        std::clamp<std::int64_t>(offset - COPY_SEARCH_FIRST, 0, static_cast<std::int64_t>(range.size())));
    return range.subspan(from, std::min(static_cast<std::size_t>(count), range.size() - from));
}

// How far a copy at `offset` may reach before it overlaps the block at ENV_BLOCK_OFFSET at its
// own size, which it never does.
std::int64_t room_beside_block(std::int64_t offset)
{
    return offset < ENV_BLOCK_OFFSET ? ENV_BLOCK_OFFSET - offset : offset - ENV_BLOCK_OFFSET;
}

struct Found {
    EnvironmentCopy copy;
    std::int64_t size = 0;
};

// The valid copies of the redundant format in the search range but the block at
// ENV_BLOCK_OFFSET, at `size`, or each at the largest size that holds when none is given: as the
// board's own load, which reads no data but the checksum's.
std::vector<Found> other_copies(std::span<const std::uint8_t> range, const ChecksumTable& table,
                                std::optional<std::int64_t> size)
{
    std::vector<Found> found;
    for (std::int64_t offset = COPY_SEARCH_FIRST; offset <= COPY_SEARCH_LAST; offset += COPY_ALIGNMENT) {
        if (offset == ENV_BLOCK_OFFSET) {
            continue;
        }
        const Sizes holding = table.sizes_at(offset, REDUNDANT_HEADER).up_to(room_beside_block(offset));
        const std::int64_t holds = size ? (holding.holds(*size) ? *size : 0) : holding.largest();
        if (holds != 0) {
            found.push_back(
                {EnvironmentCopy{offset, bytes_at(range, offset, holds)[COPY_FLAG_INDEX]}, holds});
        }
    }
    return found;
}

// The current rule between two valid copies: the newer flag wins, a counter that wrapped from
// 0xFF to 0x00 included; equal flags keep the block at ENV_BLOCK_OFFSET.
bool board_boots_other(std::uint8_t first, std::uint8_t other)
{
    if (first == 0xFF && other == 0x00) {
        return true;
    }
    if (first == 0x00 && other == 0xFF) {
        return false;
    }
    return other > first;
}

// Older SPI flash code keeps the block only for the pair its own save writes.
bool older_code_boots_other(std::uint8_t first, std::uint8_t other)
{
    return !(first == ACTIVE_FLAG && other == OBSOLETE_FLAG);
}

}  // namespace

std::span<const std::uint8_t> search_range(std::span<const std::uint8_t> front) noexcept
{
    const auto first = static_cast<std::size_t>(COPY_SEARCH_FIRST);
    const auto end = static_cast<std::size_t>(COPY_SEARCH_END);
    return front.size() <= first ? std::span<const std::uint8_t>()
                                 : front.subspan(first, std::min(front.size(), end) - first);
}

bool BoardEnvironment::made_for_any_size() const noexcept
{
    return sizes.size() > 1 && sizes.back() == ENV_BLOCK_SIZE &&
           static_cast<std::int64_t>(sizes.size()) == (sizes.back() - sizes.front()) / ENV_SIZE_STEP + 1;
}

std::vector<std::int64_t> BoardEnvironment::copy_offsets() const
{
    std::vector<std::int64_t> offsets;
    for (const EnvironmentCopy& copy : others) {
        offsets.push_back(copy.offset);
    }
    if (first) {
        offsets.insert(std::upper_bound(offsets.begin(), offsets.end(), first->offset), first->offset);
    }
    return offsets;
}

std::string copies_listed(const BoardEnvironment& board)
{
    std::vector<std::string> offsets;
    for (const std::int64_t offset : board.copy_offsets()) {
        offsets.push_back(hex(offset));
    }
    return listed(offsets);
}

std::string sizes_listed(const BoardEnvironment& board)
{
    const std::vector<std::int64_t>& sizes = board.sizes;
    const std::string from_to = "from " + hex(sizes.front()) + " to " + hex(sizes.back());
    if (board.made_for_any_size()) {
        return "every size " + from_to;
    }
    if (sizes.size() > 3) {
        return std::to_string(sizes.size()) + " sizes " + from_to;
    }
    std::vector<std::string> each(sizes.size());
    std::ranges::transform(sizes, each.begin(), [](std::int64_t size) { return hex(size); });
    return listed(each);
}

namespace {

// find_environment's search, but for the entries.
BoardEnvironment located(std::span<const std::uint8_t> range, const ChecksumTable& table)
{
    BoardEnvironment board;
    const auto block_bytes = bytes_at(range, ENV_BLOCK_OFFSET, ENV_BLOCK_SIZE);
    ByteVector block(block_bytes.begin(), block_bytes.end());
    const bool block_erased = block.size() == static_cast<std::size_t>(ENV_BLOCK_SIZE) &&
                              std::ranges::all_of(block, [](std::uint8_t b) { return b == ERASED_BYTE; });
    Sizes holding = table.sizes_at(ENV_BLOCK_OFFSET, REDUNDANT_HEADER);
    if (!holding.empty()) {
        board.format = EnvironmentFormat::Redundant;
        board.first = EnvironmentCopy{ENV_BLOCK_OFFSET, block[COPY_FLAG_INDEX]};
    } else if (!(holding = table.sizes_at(ENV_BLOCK_OFFSET, SINGLE_HEADER)).empty()) {
        board.format = EnvironmentFormat::Single;
        board.first = EnvironmentCopy{ENV_BLOCK_OFFSET, 0};
    }
    board.sizes = holding.listed();
    // A block that holds at one size gives the board's. One that holds at several (made so for any
    // size, or saved over by the board at a smaller one) or at none leaves the copies to be looked
    // for at every size, and a copy found gives its own.
    std::optional<std::int64_t> size;
    if (board.sizes.size() == 1) {
        size = board.sizes.front();
    }
    std::vector<Found> found;
    if (board.format != EnvironmentFormat::Single) {
        found = other_copies(range, table, size);
    }
    for (const Found& other : found) {
        board.others.push_back(other.copy);
    }
    if (!found.empty()) {
        board.format = EnvironmentFormat::Redundant;
    }
    board.erased = block_erased && found.empty();
    if (!size && found.size() == 1) {
        size = found.front().size;
        if (board.first && !holding.holds(*size)) {
            board.first.reset();  // the board reads the block at its own size, where it fails
        }
    } else if (!size && !board.sizes.empty()) {
        size = board.sizes.back();
    }
    if (size) {
        board.size = *size;
        block.resize(std::min(block.size(), static_cast<std::size_t>(*size)));
    }
    board.block = std::move(block);
    if (board.too_many() || (!board.first && found.empty())) {
        return board;  // the block as it stands
    }
    board.booted = board.booted_by_older_rule = board.first;
    if (found.empty()) {
        return board;
    }
    const EnvironmentCopy& other = found.front().copy;
    const bool boots_other = !board.first || board_boots_other(board.first->flag, other.flag);
    if (!board.first || older_code_boots_other(board.first->flag, other.flag)) {
        board.booted_by_older_rule = other;
    }
    if (boots_other) {
        board.booted = other;
        board.offset = other.offset;
        const auto copy = bytes_at(range, other.offset, board.size);
        board.block.assign(copy.begin(), copy.end());
    }
    return board;
}

}  // namespace

BoardEnvironment find_environment(std::span<const std::uint8_t> range, const ChecksumTable& table)
{
    BoardEnvironment board = located(range, table);
    board.entries = environment_entries(board.data());
    if (board.booted) {
        board.imported = imported_variables(board.entries.entries);
        board.failing = failing_entry(board.entries.entries);
    }
    return board;
}

BoardEnvironment find_environment(std::span<const std::uint8_t> range)
{
    return find_environment(range, ChecksumTable(range));
}

std::vector<BootProblem> boot_problems(std::span<const std::uint8_t> range, const ChecksumTable& table,
                                       EnvironmentFormat format, std::int64_t size, const Entries& entries)
{
    const std::size_t header = header_size(format);
    if (!table.sizes_at(ENV_BLOCK_OFFSET, header).holds(size)) {
        return {{BootProblem::Kind::NoChecksum, size}};
    }
    const auto block = bytes_at(range, ENV_BLOCK_OFFSET, size);
    std::vector<BootProblem> problems;
    const auto read = environment_entries(block.subspan(header));
    if (!std::ranges::equal(read.entries, entries, [](auto a, auto b) { return std::ranges::equal(a, b); })) {
        problems.push_back({BootProblem::Kind::OtherEntries});
    }
    if (format != EnvironmentFormat::Redundant) {
        return problems;
    }
    const std::uint8_t flag = block[COPY_FLAG_INDEX];
    for (const Found& other : other_copies(range, table, size)) {
        const BootProblem booted{BootProblem::Kind::CopyBooted, 0, other.copy.offset, other.copy.flag, flag};
        if (board_boots_other(flag, other.copy.flag)) {
            problems.push_back(booted);
        } else if (older_code_boots_other(flag, other.copy.flag)) {
            // Which also holds for any other copy whose flag is not obsolete.
            BootProblem older = booted;
            older.kind = BootProblem::Kind::CopyBootedByOlderRule;
            problems.push_back(older);
        }
    }
    return problems;
}

std::string boot_problem_text(const BootProblem& problem)
{
    const std::string block = hex(ENV_BLOCK_OFFSET);
    switch (problem.kind) {
    case BootProblem::Kind::NoChecksum:
        return "the new environment at " + block + " does not hold its checksum over " + hex(problem.size) +
               " bytes";
    case BootProblem::Kind::OtherEntries:
        return "the new environment at " + block + " does not hold the packed entries";
    case BootProblem::Kind::CopyBooted:
    case BootProblem::Kind::CopyBootedByOlderRule:
        break;
    }
    return std::string(problem.kind == BootProblem::Kind::CopyBooted ? "the board" : OLDER_BOOT_LOADERS)
        .append(" would boot the environment copy at ")
        .append(hex(problem.offset))
        .append(" (flag ")
        .append(hex_byte(problem.flag))
        .append(" against ")
        .append(hex_byte(problem.block_flag))
        .append(" at ")
        .append(block)
        .append(")");
}

}  // namespace tessolan
