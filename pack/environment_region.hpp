#pragma once

#include "region.hpp"

#include "board/environment.hpp"
#include "board/file_names.hpp"
#include "env_text/environment_text.hpp"

#include <optional>
#include <span>

namespace tessolan {

// env_uboot is read up to this length; a longer text is refused unread.
inline constexpr std::int64_t ENV_TEXT_LIMIT = std::int64_t{16} * 1024 * 1024;

// The environment's region as the packer makes it.
struct EnvironmentPacking {
    Region region;
    // Packed: every size at which the new environment's checksum holds, ascending.
    std::vector<std::int64_t> sizes;
};

// The environment's region from env_uboot's `text` and its `parsed` entries (read against spi.bin's
// where the text was read), against `board` (spi.bin's environment) and `block` (spi.bin's
// ENV_BLOCK_SIZE bytes at ENV_BLOCK_OFFSET). Text equal to what tessolan extracts, or
// from which the board imports the same variables, with the same values in the same order, as from
// the copy it boots (whose import does not fail), keeps every byte. Other entries make a new
// environment at ENV_BLOCK_OFFSET in the board's format and size: CRC-32, the flag (active beside a
// second copy, which is to be marked obsolete), the entries, a closing NUL and the padding that
// copy has; with no checksum anywhere, the flag 0x01 and zeros at the whole block. The block's
// bytes after that size stay. When a checksum holds, what the new entries change is found. Any
// error, an empty file, entries that do not fit or more copies than a board keeps fail, each found.
EnvironmentPacking environment_region(const BoardEnvironment& board, std::span<const std::uint8_t> block,
                                      const Part& text, const ParsedText& parsed);

// The entries the board boots, packed again at ENV_BLOCK_OFFSET as an edit that changes none of
// them would be: for a changed part that covers a copy of them.
EnvironmentPacking repacked_environment(const BoardEnvironment& board, std::span<const std::uint8_t> block);

// A copy of the environment beside the new one, whose flag byte the new image sets to obsolete
// where that byte still comes from spi.bin.
struct ObsoleteCopy {
    std::int64_t offset = 0;
    std::int64_t size = 0;
    std::uint8_t flag = 0;  // as in spi.bin, never already obsolete
    std::int64_t flag_offset() const noexcept;
};

// What a binary region does with `copy`, when its flag byte lies in it: a part that `covers` the
// copy (changes any of its bytes) makes the copy the part's, and its flag stays; otherwise the
// byte is set. Either way it is found so.
struct Marking {
    bool set = false;
    Finding finding;
};
Marking mark_obsolete(const ObsoleteCopy& copy, bool covers);

// The copy beside a new environment that the image marks obsolete (at its flag byte, wherever that
// lies): the one other copy of a board that keeps two, unless it is obsolete already.
std::optional<ObsoleteCopy> replaced_copy(const BoardEnvironment& board);

}  // namespace tessolan
