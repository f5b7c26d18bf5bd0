#pragma once

// Which environment the board boots from a flash image. The board keeps it at ENV_BLOCK_OFFSET
// in one of two formats, with a checksum that holds over the environment's size only (a
// multiple of ENV_SIZE_STEP): the redundant one (CRC-32, a flag byte, the data), which has a
// second copy of the same size elsewhere, and the single one (CRC-32, then the data). Both
// programs take the environment from here, and the packer checks the image it built with it.

#include "environment_entries.hpp"
#include "flash_layout.hpp"

#include <functional>
#include <string>

namespace tessolan {

// A second copy starts at a multiple of COPY_ALIGNMENT from COPY_SEARCH_FIRST up to
// COPY_SEARCH_LAST: every placement in the boot loader's own board configurations lies within
// 0x40000 of the block. The search reads no byte at COPY_SEARCH_END or beyond.
inline constexpr std::int64_t COPY_ALIGNMENT = 0x1000;
inline constexpr std::int64_t COPY_SEARCH_FIRST = 0x20000;
inline constexpr std::int64_t COPY_SEARCH_LAST = 0xA0000;
inline constexpr std::int64_t COPY_SEARCH_END = COPY_SEARCH_LAST + ENV_BLOCK_SIZE;

// The redundant format's flags as the boot loader's save writes them: the new copy active, the
// one it replaces obsolete.
inline constexpr std::uint8_t ACTIVE_FLAG = 0x01;
inline constexpr std::uint8_t OBSOLETE_FLAG = 0x00;

// A copy starts with the CRC-32 of its data, little-endian.
inline constexpr std::size_t CHECKSUM_SIZE = 4;
// Where a copy's flag byte lies, from the copy's start.
inline constexpr std::size_t COPY_FLAG_INDEX = ENV_FLAG_OFFSET - ENV_BLOCK_OFFSET;
// Bytes of the header before the data, in each format.
inline constexpr std::size_t REDUNDANT_HEADER = ENV_DATA_OFFSET - ENV_BLOCK_OFFSET;
inline constexpr std::size_t SINGLE_HEADER = ENV_FLAG_OFFSET - ENV_BLOCK_OFFSET;

// Fills the front of `into` with the image's bytes from `offset` on, and gives how many; fewer
// only at the image's end or after a failure, which the reader behind it keeps.
using ReadAt = std::function<std::size_t(std::int64_t offset, std::span<std::uint8_t> into)>;

// Reads over `bytes`, which are the image's from `start` on: nothing outside them.
ReadAt reader_over(std::span<const std::uint8_t> bytes, std::int64_t start = 0);

enum class EnvironmentFormat {
    None,       // no checksum holds anywhere
    Redundant,  // CRC-32, flag byte, data
    Single,     // CRC-32, data
};

// Bytes of the header before the data in `format`; None reads as the redundant format.
constexpr std::size_t header_size(EnvironmentFormat format) noexcept
{
    return format == EnvironmentFormat::Single ? SINGLE_HEADER : REDUNDANT_HEADER;
}

struct EnvironmentCopy {
    std::int64_t offset = 0;
    std::uint8_t flag = 0;  // the redundant format's; 0 in the single one
    friend bool operator==(const EnvironmentCopy&, const EnvironmentCopy&) = default;
};

struct BoardEnvironment {
    EnvironmentFormat format = EnvironmentFormat::None;
    // Of every copy, header included; the whole block when no checksum holds.
    std::int64_t size = ENV_BLOCK_SIZE;
    // The block at ENV_BLOCK_OFFSET, when its checksum holds at `size`.
    std::optional<EnvironmentCopy> first;
    // Every byte of the block at ENV_BLOCK_OFFSET is ERASED_BYTE and no copy holds elsewhere: the
    // board never saved its environment.
    bool erased = false;
    // Every size at which the block at ENV_BLOCK_OFFSET holds, ascending; `size` is the largest.
    std::vector<std::int64_t> sizes;
    // The other valid copies in the search range, by offset: none in the single format.
    std::vector<EnvironmentCopy> others;
    // The copy the board boots, and the one older SPI flash code boots; nothing when no checksum
    // holds or more copies hold than a board keeps.
    std::optional<EnvironmentCopy> booted;
    std::optional<EnvironmentCopy> booted_by_older_rule;
    // The copy env_uboot is made of, from `offset` on: the booted one, `size` bytes; else the block
    // at ENV_BLOCK_OFFSET as it stands (up to the loader image when no checksum holds there).
    // Fewer bytes where the image ends.
    std::int64_t offset = ENV_BLOCK_OFFSET;
    ByteVector block;

    bool too_many() const noexcept { return others.size() > 1; }
    // The block at ENV_BLOCK_OFFSET holds at every size from its smallest up to the whole block:
    // it was made so, for a board whose size nobody knew.
    bool made_for_any_size() const noexcept;
    // Nothing in the image gives the board's size: no checksum holds anywhere, or the block was
    // made for any size and no other copy holds.
    bool size_unknown() const noexcept { return others.empty() && (!first || made_for_any_size()); }
    // Where every valid copy starts, by offset.
    std::vector<std::int64_t> copy_offsets() const;
    std::size_t header() const noexcept { return header_size(format); }
    // The data of `block`, from its header's end.
    std::span<const std::uint8_t> data() const noexcept
    {
        return block.size() > header() ? std::span(block).subspan(header()) : std::span<const std::uint8_t>();
    }
};

// Finds the environment of the image of `length` bytes, as the board's own load does: the block,
// then at each place of the search range a copy wherever its checksum holds, whatever its data.
// The board's size, where the block gives none, is that of the one copy found.
BoardEnvironment find_environment(std::int64_t length, const ReadAt& read_at);

// env_uboot as the cut writes it from `board`: the entries of its block, one a line (see
// environment_text); nothing for an erased block, which holds no environment.
ByteVector cut_text(const BoardEnvironment& board);

// "0x60000, 0x64000 and 0x68000": where every valid copy of `board` starts, as the reports say it.
std::string copies_listed(const BoardEnvironment& board);

// What keeps the board from booting `entries` from the block at ENV_BLOCK_OFFSET of the image
// (built in `format` at `size`): each reason, naming its offset; none when every rule boots it.
std::vector<std::string> boot_problems(std::int64_t length, const ReadAt& read_at, EnvironmentFormat format,
                                       std::int64_t size, const Entries& entries);

}  // namespace tessolan
