#pragma once

// The new image's first bytes as the packer plans them, over spi.bin's: the planned bytes whole,
// and spi.bin's own kept only where a put changed them, so that memory holds one copy of the
// front however much of it the parts replace with the same bytes.

#include "board/flash_layout.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>

namespace tessolan {

class PlannedFront {
public:
    // `base` is spi.bin's front, which becomes the plan's to change.
    explicit PlannedFront(ByteVector base) : bytes_(std::move(base)) {}

    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
    std::int64_t size() const noexcept { return static_cast<std::int64_t>(bytes_.size()); }
    // Puts `made` at `offset` (it must lie within the front).
    void put(std::int64_t offset, std::span<const std::uint8_t> made);
    // spi.bin's byte at `offset`.
    std::uint8_t base_at(std::int64_t offset) const;
    // Fills `into` with spi.bin's bytes from `offset` on (they must lie within the front).
    void base_into(std::int64_t offset, std::span<std::uint8_t> into) const;
    // Whether a byte of [offset, offset + size) differs from spi.bin's, as far as the front reaches.
    bool changed(std::int64_t offset, std::int64_t size) const;

private:
    // Calls `each(at, byte)` for every offset `at` in [offset, end) where spi.bin's `byte` is kept,
    // in order, until a call returns true; whether one did.
    template <typename Each>
    bool each_original(std::int64_t offset, std::int64_t end, Each each) const
    {
        for (const auto& [first, kept] : originals_) {
            const std::int64_t from = std::max(offset, first);
            const std::int64_t to = std::min(end, first + static_cast<std::int64_t>(kept.size()));
            for (std::int64_t at = from; at < to; ++at) {
                if (each(at, kept[static_cast<std::size_t>(at - first)])) {
                    return true;
                }
            }
        }
        return false;
    }

    ByteVector bytes_;
    // spi.bin's bytes where the plan changed them, in runs by their first offset, none touching.
    std::map<std::int64_t, ByteVector> originals_;
};

}  // namespace tessolan
