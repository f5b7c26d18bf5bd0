/*
 * Finds at which sizes a block's stored checksum matches, without reading the same bytes again for
 * each size. The constructors first fill pieces_ with one CRC per step, then add_rows has row_of
 * extend each place's CRC piece by piece and collect the matches as bits of a Sizes. The pieces
 * must be up to date before the rows are made, since the rows are joined from them. Queries then
 * only look up a finished row.
 */
#include "checksum_table.hpp"

#include "crc32.hpp"

#include <bit>

namespace tessolan {

namespace {

constexpr auto STEP = static_cast<std::size_t>(ENV_SIZE_STEP);
// Both ends of the search are places, hence the + 1.
constexpr auto PLACES = static_cast<std::size_t>((COPY_SEARCH_LAST - COPY_SEARCH_FIRST) / COPY_ALIGNMENT + 1);

const Crc32Joiner& piece_joiner()
{
    // Built at the first call and then shared, because its tables cost a walk through STEP zero
    // bytes for each of 32 bits.
    static const Crc32Joiner joiner(STEP);
    return joiner;
}

std::uint32_t stored_checksum(std::span<const std::uint8_t> block)
{
    std::uint32_t value = 0;
    // Little-endian: read from the last byte down, 78 56 34 12 gives 0x12345678.
    for (std::size_t i = CHECKSUM_SIZE; i-- > 0;) {
        value = (value << 8) | block[i];
    }
    return value;
}

// The sizes at which the block at `at` of `range` holds the checksum stored at its start, its data
// from `header` on: its first piece's CRC-32 from the header on, then joined with each piece after.
Sizes row_of(std::span<const std::uint8_t> range, const std::vector<std::uint32_t>& pieces, std::size_t at,
             std::size_t header)
{
    Sizes sizes;
    if (at + STEP > range.size()) {
        return sizes;
    }
    const std::uint32_t stored = stored_checksum(range.subspan(at));
    // Computed afresh because pieces holds the CRC of the whole step, while the stored checksum
    // leaves out the header it sits in.
    std::uint32_t crc = crc32(range.subspan(at + header, STEP - header));
    // Exact only when `at` is a multiple of STEP; otherwise the joined pieces would not follow on
    // from the first.
    const std::size_t first_piece = at / STEP;
    for (std::size_t piece = first_piece;; ++piece) {
        // A match does not end the loop, as a block may hold at several sizes.
        if (crc == stored) {
            sizes.add(static_cast<std::int64_t>((piece - first_piece + 1) * STEP));
        }
        // Stops when no whole piece follows or the block has reached ENV_BLOCK_SIZE.
        if (piece + 1 >= pieces.size() ||
            piece + 1 - first_piece >= static_cast<std::size_t>(ENV_BLOCK_SIZE) / STEP) {
            return sizes;
        }
        crc = piece_joiner().join(crc, pieces[piece + 1]);
    }
}

constexpr std::size_t at_in_range(std::int64_t offset) noexcept
{
    return static_cast<std::size_t>(offset - COPY_SEARCH_FIRST);
}

}  // namespace

std::int64_t Sizes::largest() const noexcept
{
    // The highest set bit decides: bits 0 and 2 give 64 - 61 = 3 steps.
    return bits_ == 0 ? 0 : static_cast<std::int64_t>(64 - std::countl_zero(bits_)) * ENV_SIZE_STEP;
}

Sizes Sizes::up_to(std::int64_t size) const noexcept
{
    Sizes below;
    const std::int64_t steps = size / ENV_SIZE_STEP;
    // A size between steps rounds down, so 2.5 steps keeps bits 0 and 1. 64 steps or more is
    // handled apart because shifting a 64-bit value by 64 is undefined.
    below.bits_ = steps >= 64 ? bits_ : steps <= 0 ? 0 : bits_ & ((std::uint64_t{1} << steps) - 1);
    return below;
}

std::vector<std::int64_t> Sizes::listed() const
{
    std::vector<std::int64_t> sizes;
    // Clearing the lowest set bit each time gives ascending order.
    for (std::uint64_t rest = bits_; rest != 0; rest &= rest - 1) {
        sizes.push_back(static_cast<std::int64_t>(std::countr_zero(rest) + 1) * ENV_SIZE_STEP);
    }
    return sizes;
}

ChecksumTable::ChecksumTable(std::span<const std::uint8_t> range)
{
    for (std::size_t at = 0; at + STEP <= range.size(); at += STEP) {
        pieces_.push_back(crc32(range.subspan(at, STEP)));
    }
    add_rows(range, nullptr, nullptr);
}

ChecksumTable::ChecksumTable(std::span<const std::uint8_t> range, const ChecksumTable& earlier,
                             const ChangedBytes& changed)
    : pieces_(earlier.pieces_)
{
    for (std::size_t piece = 0; piece < pieces_.size(); ++piece) {
        // `changed` takes offsets in the image, not in the range.
        const auto offset = COPY_SEARCH_FIRST + static_cast<std::int64_t>(piece * STEP);
        if (changed(offset, ENV_SIZE_STEP)) {
            pieces_[piece] = crc32(range.subspan(piece * STEP, STEP));
        }
    }
    add_rows(range, &earlier, &changed);
}

void ChecksumTable::add_rows(std::span<const std::uint8_t> range, const ChecksumTable* earlier,
                             const ChangedBytes* changed)
{
    redundant_.reserve(PLACES);
    for (std::size_t place = 0; place < PLACES; ++place) {
        const std::int64_t offset = COPY_SEARCH_FIRST + static_cast<std::int64_t>(place) * COPY_ALIGNMENT;
        // Asked over the full ENV_BLOCK_SIZE, since a change anywhere in it can alter the match at
        // some size.
        const bool same = earlier != nullptr && !(*changed)(offset, ENV_BLOCK_SIZE);
        redundant_.push_back(same ? earlier->redundant_[place]
                                  : row_of(range, pieces_, at_in_range(offset), REDUNDANT_HEADER));
    }
    const bool same = earlier != nullptr && !(*changed)(ENV_BLOCK_OFFSET, ENV_BLOCK_SIZE);
    single_block_ =
        same ? earlier->single_block_ : row_of(range, pieces_, at_in_range(ENV_BLOCK_OFFSET), SINGLE_HEADER);
}

Sizes ChecksumTable::sizes_at(std::int64_t offset, std::size_t header) const noexcept
{
    if (offset < COPY_SEARCH_FIRST || offset > COPY_SEARCH_LAST || offset % COPY_ALIGNMENT != 0) {
        return {};
    }
    if (header == SINGLE_HEADER) {
        return offset == ENV_BLOCK_OFFSET ? single_block_ : Sizes();
    }
    // In bounds even for a short range: add_rows stores a row for every place, empty where no
    // whole step fits.
    return redundant_[static_cast<std::size_t>((offset - COPY_SEARCH_FIRST) / COPY_ALIGNMENT)];
}

}  // namespace tessolan
