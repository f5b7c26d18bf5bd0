#pragma once

// Which environment the board boots from a flash image. The board keeps it at ENV_BLOCK_OFFSET
// in one of two formats, with a checksum that holds over the environment's size only (a
// multiple of ENV_SIZE_STEP): the redundant one (CRC-32, a flag byte, the data), which has a
// second copy of the same size elsewhere, and the single one (CRC-32, then the data). Both
// programs take the environment from here, and the packer checks the image it built with it.

#include "board_import.hpp"
#include "checksum_table.hpp"
#include "environment_entries.hpp"
#include "flash_layout.hpp"

#include <string>
#include <string_view>

namespace tessolan {

// The boot loaders whose SPI flash code keeps the block at ENV_BLOCK_OFFSET only for the flags its
// own save writes (ACTIVE_FLAG, OBSOLETE_FLAG): the rule `booted_by_older_rule` follows. Later ones
// boot the newer flag; the reports name these so.
inline constexpr std::string_view OLDER_BOOT_LOADERS = "boot loaders up to 2015.04";

// The redundant format's flags as the boot loader's save writes them: the new copy active, the
// one it replaces obsolete.
inline constexpr std::uint8_t ACTIVE_FLAG = 0x01;
inline constexpr std::uint8_t OBSOLETE_FLAG = 0x00;

// The bytes of an image's first bytes `front` that the copy search reads: from COPY_SEARCH_FIRST
// up to COPY_SEARCH_END, fewer where the front ends.
std::span<const std::uint8_t> search_range(std::span<const std::uint8_t> front) noexcept;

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
    // Every size at which the block at ENV_BLOCK_OFFSET holds, ascending; `size` is the largest,
    // unless a copy elsewhere gives the board's.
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
    // The entries of data(), read once where the board is found: views into `block`, which is why
    // a board is moved and never copied.
    EnvironmentEntries entries;
    // Where a copy is booted: the variables the board's import sets from `entries`, and the entry,
    // counted from 1, on which that import fails, so that the board starts with its built-in
    // environment.
    std::vector<Variable> imported;
    std::optional<std::size_t> failing;

    BoardEnvironment() = default;
    BoardEnvironment(const BoardEnvironment&) = delete;
    BoardEnvironment& operator=(const BoardEnvironment&) = delete;
    BoardEnvironment(BoardEnvironment&&) noexcept = default;
    BoardEnvironment& operator=(BoardEnvironment&&) noexcept = default;
    ~BoardEnvironment() = default;

    bool too_many() const noexcept { return others.size() > 1; }
    // The block at ENV_BLOCK_OFFSET holds at every size from its smallest up to the whole block:
    // it was made so, for a board whose size nobody knew.
    bool made_for_any_size() const noexcept;
    // Nothing in the image gives the board's size: no checksum holds anywhere, or the block holds
    // at more than one size (made so for any size, or saved over by the board) and no other copy
    // holds.
    bool size_unknown() const noexcept { return others.empty() && (!first || sizes.size() > 1); }
    // Where every valid copy starts, by offset.
    std::vector<std::int64_t> copy_offsets() const;
    std::size_t header() const noexcept { return header_size(format); }
    // The bytes its data holds: its size after the header.
    std::int64_t room() const noexcept { return size - static_cast<std::int64_t>(header()); }
    // The data of `block`, from its header's end.
    std::span<const std::uint8_t> data() const noexcept
    {
        return block.size() > header() ? std::span(block).subspan(header()) : std::span<const std::uint8_t>();
    }
};

// Finds the environment of the image whose search range is `range` (see search_range), with
// `table` made of those bytes, as the board's own load does: the block, then at each place of the
// range a copy wherever its checksum holds, whatever its data. A block that holds at one size
// gives the board's; where it holds at several or none, every size is tried at each place, and the
// one copy found gives its own largest.
BoardEnvironment find_environment(std::span<const std::uint8_t> range, const ChecksumTable& table);
// The same with a table of its own.
BoardEnvironment find_environment(std::span<const std::uint8_t> range);

// "0x60000, 0x64000 and 0x68000": where every valid copy of `board` starts, as the reports say it.
std::string copies_listed(const BoardEnvironment& board);
// "every size from 0x400 to 0x10000" for a block made for any size, else "0x2000 and 0x4000" (or
// "32 sizes from 0x400 to 0x8000", where more than three): the sizes at which the block at
// ENV_BLOCK_OFFSET holds.
std::string sizes_listed(const BoardEnvironment& board);

// A reason the board would not boot a new environment at ENV_BLOCK_OFFSET.
struct BootProblem {
    enum class Kind {
        NoChecksum,    // its checksum does not hold over `size` bytes
        OtherEntries,  // it does not hold the entries packed into it
        CopyBooted,    // the board boots the copy at `offset` (flag `flag`) over it (flag `block_flag`)
        CopyBootedByOlderRule,  // so do OLDER_BOOT_LOADERS
    };
    Kind kind = Kind::NoChecksum;
    std::int64_t size = 0;  // NoChecksum's
    std::int64_t offset = 0;
    std::uint8_t flag = 0;
    std::uint8_t block_flag = 0;
    friend bool operator==(const BootProblem&, const BootProblem&) = default;
};

// What keeps the board from booting `entries` from the block at ENV_BLOCK_OFFSET of the image
// whose search range is `range`, with its `table` (built in `format` at `size`): each reason;
// none when every rule boots it.
std::vector<BootProblem> boot_problems(std::span<const std::uint8_t> range, const ChecksumTable& table,
                                       EnvironmentFormat format, std::int64_t size, const Entries& entries);
// "the board would boot the environment copy at 0x64000 (flag 0x02 against 0x01 at 0x60000)": the
// problem as the reports say it, naming its offset.
std::string boot_problem_text(const BootProblem& problem);

}  // namespace tessolan
