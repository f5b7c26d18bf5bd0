#pragma once

// Every size at which each place of the copy search's range holds the checksum stored at its
// start, found for the whole range in one pass: the CRC-32 of each ENV_SIZE_STEP piece once, then
// each place's at every size by joining the pieces that follow it. The copy search and the check
// of a packed image ask it, at one size or at all, and read no byte again for it.

#include "flash_layout.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tessolan {

// Sizes a block may have: multiples of ENV_SIZE_STEP up to ENV_BLOCK_SIZE.
class Sizes {
public:
    bool holds(std::int64_t size) const noexcept
    {
        return size >= ENV_SIZE_STEP && size <= ENV_BLOCK_SIZE && size % ENV_SIZE_STEP == 0 &&
               ((bits_ >> index_of(size)) & 1U) != 0;
    }
    bool empty() const noexcept { return bits_ == 0; }
    // The largest of them; 0 when there is none.
    std::int64_t largest() const noexcept;
    // Those of at most `size` bytes.
    Sizes up_to(std::int64_t size) const noexcept;
    // Every one, ascending.
    std::vector<std::int64_t> listed() const;
    void add(std::int64_t size) noexcept { bits_ |= std::uint64_t{1} << index_of(size); }
    friend bool operator==(const Sizes&, const Sizes&) = default;

private:
    static constexpr int index_of(std::int64_t size) noexcept
    {
        return static_cast<int>(size / ENV_SIZE_STEP - 1);
    }
    std::uint64_t bits_ = 0;  // bit k: a size of (k + 1) * ENV_SIZE_STEP
};

// Whether any byte of [offset, offset + size) differs from the bytes a table was made of.
using ChangedBytes = std::function<bool(std::int64_t offset, std::int64_t size)>;

class ChecksumTable {
public:
    // Of `range`, the image's bytes from COPY_SEARCH_FIRST on: COPY_SEARCH_END - COPY_SEARCH_FIRST
    // of them, fewer where the image ends (no size reaches past them).
    explicit ChecksumTable(std::span<const std::uint8_t> range);
    // Of `range`, which differs from the bytes of `earlier` only where `changed` says so, and is
    // as long: the rows of the places whose bytes did not change are taken from `earlier`.
    ChecksumTable(std::span<const std::uint8_t> range, const ChecksumTable& earlier,
                  const ChangedBytes& changed);

    // At the place `offset` (a multiple of COPY_ALIGNMENT in the search range) with a header of
    // `header` bytes before the data: the redundant format's anywhere, the single one's at
    // ENV_BLOCK_OFFSET alone. None elsewhere.
    Sizes sizes_at(std::int64_t offset, std::size_t header) const noexcept;

private:
    void add_rows(std::span<const std::uint8_t> range, const ChecksumTable* earlier,
                  const ChangedBytes* changed);

    std::vector<std::uint32_t> pieces_;  // the CRC-32 of each whole ENV_SIZE_STEP of the range
    std::vector<Sizes> redundant_;       // a row per place, by offset
    Sizes single_block_;                 // the block at ENV_BLOCK_OFFSET in the single format
};

}  // namespace tessolan
