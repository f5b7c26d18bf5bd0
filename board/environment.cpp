#include "environment.hpp"

#include "crc32.hpp"
#include "report.hpp"

#include <algorithm>

namespace tessolan {

namespace {

std::uint32_t stored_checksum(std::span<const std::uint8_t> block)
{
    std::uint32_t value = 0;
    for (std::size_t i = CHECKSUM_SIZE; i-- > 0;) {
        value = (value << 8) | block[i];
    }
    return value;
}

// Every multiple of ENV_SIZE_STEP, up to the block's length, over whose data (from `header` on)
// the checksum stored at the block's start holds, ascending. Found in one pass.
std::vector<std::int64_t> checksum_sizes(std::span<const std::uint8_t> block, std::size_t header)
{
    std::vector<std::int64_t> found;
    if (block.size() < static_cast<std::size_t>(ENV_SIZE_STEP)) {
        return found;
    }
    const std::uint32_t stored = stored_checksum(block);
    Crc32 crc;
    std::size_t done = header;
    for (auto size = static_cast<std::size_t>(ENV_SIZE_STEP); size <= block.size(); size += ENV_SIZE_STEP) {
        crc.add(block.subspan(done, size - done));
        done = size;
        if (crc.value() == stored) {
            found.push_back(static_cast<std::int64_t>(size));
        }
    }
    return found;
}

bool holds_at(std::span<const std::uint8_t> block, std::size_t header, std::int64_t size)
{
    const auto bytes = static_cast<std::size_t>(size);
    return block.size() >= bytes && crc32(block.subspan(header, bytes - header)) == stored_checksum(block);
}

// Up to `count` bytes from `offset` on; fewer where the image ends or a read fails.
ByteVector read_bytes(const ReadAt& read_at, std::int64_t length, std::int64_t offset, std::int64_t count)
{
    ByteVector bytes(static_cast<std::size_t>(std::clamp<std::int64_t>(length - offset, 0, count)));
    bytes.resize(read_at(offset, bytes));
    return bytes;
}

bool overlap(std::int64_t first, std::int64_t second, std::int64_t size)
{
    return first < second + size && second < first + size;
}

struct Found {
    EnvironmentCopy copy;
    std::int64_t size = 0;
    ByteVector block;  // the first one's alone, so that memory stays small
};

// The valid copies of the redundant format in the search range but the block at
// ENV_BLOCK_OFFSET, at `size`, or each at the largest size that holds when none is given: as the
// board's own load, which reads no data but the checksum's. A copy never overlaps the block at its
// size.
std::vector<Found> other_copies(std::int64_t length, const ReadAt& read_at, std::optional<std::int64_t> size)
{
    std::vector<Found> found;
    for (std::int64_t offset = COPY_SEARCH_FIRST; offset <= COPY_SEARCH_LAST; offset += COPY_ALIGNMENT) {
        if (offset == ENV_BLOCK_OFFSET ||
            (size && (overlap(offset, ENV_BLOCK_OFFSET, *size) || offset + *size > length))) {
            continue;
        }
        ByteVector block = read_bytes(read_at, length, offset, size.value_or(ENV_BLOCK_SIZE));
        std::optional<std::int64_t> holds;
        if (size) {
            if (holds_at(block, REDUNDANT_HEADER, *size)) {
                holds = size;
            }
        } else {
            for (const std::int64_t at : checksum_sizes(block, REDUNDANT_HEADER)) {
                if (!overlap(offset, ENV_BLOCK_OFFSET, at)) {
                    holds = at;
                }
            }
        }
        if (!holds) {
            continue;
        }
        block.resize(static_cast<std::size_t>(*holds));
        const EnvironmentCopy copy{offset, block[COPY_FLAG_INDEX]};
        found.push_back({copy, *holds, found.empty() ? std::move(block) : ByteVector()});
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

ReadAt reader_over(std::span<const std::uint8_t> bytes, std::int64_t start)
{
    return [bytes, start](std::int64_t offset, std::span<std::uint8_t> into) {
        const auto from = static_cast<std::size_t>(
            std::clamp<std::int64_t>(offset - start, 0, static_cast<std::int64_t>(bytes.size())));
        const std::size_t count = offset < start ? 0 : std::min(into.size(), bytes.size() - from);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), count, into.begin());
        return count;
    };
}

ByteVector cut_text(const BoardEnvironment& board)
{
    return board.erased ? ByteVector() : environment_text(environment_entries(board.data()));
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

BoardEnvironment find_environment(std::int64_t length, const ReadAt& read_at)
{
    BoardEnvironment board;
    ByteVector block = read_bytes(read_at, length, ENV_BLOCK_OFFSET, ENV_BLOCK_SIZE);
    const bool block_erased = block.size() == static_cast<std::size_t>(ENV_BLOCK_SIZE) &&
                              std::ranges::all_of(block, [](std::uint8_t b) { return b == ERASED_BYTE; });
    board.sizes = checksum_sizes(block, REDUNDANT_HEADER);
    if (!board.sizes.empty()) {
        board.format = EnvironmentFormat::Redundant;
        board.first = EnvironmentCopy{ENV_BLOCK_OFFSET, block[COPY_FLAG_INDEX]};
    } else if (!(board.sizes = checksum_sizes(block, SINGLE_HEADER)).empty()) {
        board.format = EnvironmentFormat::Single;
        board.first = EnvironmentCopy{ENV_BLOCK_OFFSET, 0};
    }
    // A block that holds at one size gives the board's; one that holds at every size, or at none,
    // leaves the copies to be looked for at every size, and a copy found gives its own.
    std::optional<std::int64_t> size;
    if (!board.sizes.empty() && !board.made_for_any_size()) {
        size = board.sizes.back();
    }
    std::vector<Found> found;
    if (board.format != EnvironmentFormat::Single) {
        found = other_copies(length, read_at, size);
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
        if (board.first && !std::ranges::binary_search(board.sizes, *size)) {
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
    Found& other = found.front();
    const bool boots_other = !board.first || board_boots_other(board.first->flag, other.copy.flag);
    if (!board.first || older_code_boots_other(board.first->flag, other.copy.flag)) {
        board.booted_by_older_rule = other.copy;
    }
    if (boots_other) {
        board.booted = other.copy;
        board.offset = other.copy.offset;
        board.block = std::move(other.block);
    }
    return board;
}

std::vector<std::string> boot_problems(std::int64_t length, const ReadAt& read_at, EnvironmentFormat format,
                                       std::int64_t size, const Entries& entries)
{
    const std::size_t header = header_size(format);
    const ByteVector block = read_bytes(read_at, length, ENV_BLOCK_OFFSET, size);
    if (!holds_at(block, header, size)) {
        return {"the new environment at " + hex(ENV_BLOCK_OFFSET) + " does not hold its checksum over " +
                hex(size) + " bytes"};
    }
    std::vector<std::string> problems;
    const auto read = environment_entries(std::span(block).subspan(header));
    if (!std::ranges::equal(read.entries, entries, [](auto a, auto b) { return std::ranges::equal(a, b); })) {
        problems.push_back("the new environment at " + hex(ENV_BLOCK_OFFSET) +
                           " does not hold the packed entries");
    }
    if (format != EnvironmentFormat::Redundant) {
        return problems;
    }
    const std::uint8_t flag = block[COPY_FLAG_INDEX];
    for (const Found& other : other_copies(length, read_at, size)) {
        const std::string copy = "the environment copy at " + hex(other.copy.offset);
        const std::string flags = " (flag " + hex_byte(other.copy.flag) + " against " + hex_byte(flag) +
                                  " at " + hex(ENV_BLOCK_OFFSET) + ")";
        if (board_boots_other(flag, other.copy.flag)) {
            problems.push_back(std::string("the board would boot ").append(copy).append(flags));
        } else if (older_code_boots_other(flag, other.copy.flag)) {
            // Which also holds for any other copy whose flag is not obsolete.
            problems.push_back(std::string("older boot loaders would boot ").append(copy).append(flags));
        }
    }
    return problems;
}

}  // namespace tessolan
