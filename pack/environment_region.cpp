#include "environment_region.hpp"

#include "board/crc32.hpp"
#include "env_text/cut_text.hpp"

#include <algorithm>

namespace tessolan {

namespace {

// Whether the board imports from `parsed` what it imports from the copy it boots: the same
// variables with the same values in the same order, from an import that does not fail. A text the
// parser takes always imports, so one whose import fails stands for a change: the board started
// with its built-in environment, and will import these variables.
bool imports_as_booted(const BoardEnvironment& board, const ParsedText& parsed)
{
    return parsed.imported == board.imported && !board.failing;
}

// What follows the closing NUL pair of the board's data, when it is one byte value throughout
// (zeros after the boot loader's own save, 0xFF after mkenvimage); zeros otherwise.
std::uint8_t padding_of(const BoardEnvironment& board)
{
    const auto data = board.data();
    const auto end = board.entries.end;
    if (!end || *end == data.size()) {
        return 0x00;
    }
    const auto after = data.subspan(*end);
    return std::all_of(after.begin(), after.end(), [&](std::uint8_t b) { return b == after.front(); })
               ? after.front()
               : 0x00;
}

// The flag byte of the new environment: active beside a second copy, or where no checksum holds
// anywhere; else spi.bin's, unless that says obsolete or erased.
std::uint8_t new_flag(const BoardEnvironment& board, std::uint8_t stored, Region& region)
{
    if (!board.others.empty() || !board.first) {
        return ACTIVE_FLAG;
    }
    if (stored == OBSOLETE_FLAG) {
        region.add(found::ObsoleteBlock{});
        return ACTIVE_FLAG;
    }
    if (stored == ERASED_BYTE) {
        region.add(found::ErasedFlag{});
        return ACTIVE_FLAG;
    }
    return stored;
}

// The new environment at ENV_BLOCK_OFFSET made of `entries` into `region`, what they change found
// after its flag: the board's format and size, its flag and padding, the block's bytes after that
// size kept.
EnvironmentPacking packed_environment(const BoardEnvironment& board, std::span<const std::uint8_t> block,
                                      const Entries& entries, std::size_t entry_count, std::int64_t used,
                                      Region region, std::optional<found::EntriesChange> change)
{
    const std::size_t header = board.header();
    ByteVector bytes(block.begin(), block.end());  // after the environment's size, spi.bin's bytes
    const auto end = bytes.begin() + board.size;
    std::fill(bytes.begin(), end, board.booted ? padding_of(board) : std::uint8_t{0x00});
    if (board.format != EnvironmentFormat::Single) {
        bytes[COPY_FLAG_INDEX] = new_flag(board, block[COPY_FLAG_INDEX], region);
    }
    // Said whatever the boot check then finds.
    if (change) {
        region.add(std::move(*change));
    }
    auto at = bytes.begin() + static_cast<std::ptrdiff_t>(header);
    for (const auto& entry : entries) {
        at = std::copy(entry.begin(), entry.end(), at);
        *at++ = 0x00;
    }
    *at = 0x00;  // the NUL that closes the environment
    // Where nobody knows the board's size (no checksum holds anywhere, or spi.bin's block was made
    // so), the checksum holds at every size from the first the entries fit: four bytes in the
    // padding before each further size bring the running CRC-32 back to the stored one, and the
    // board's import stops at the entries' NUL pair whatever the size.
    const bool any_size = board.size_unknown();
    const std::int64_t first_size =
        any_size
            ? (used + static_cast<std::int64_t>(header) + ENV_SIZE_STEP - 1) / ENV_SIZE_STEP * ENV_SIZE_STEP
            : board.size;
    Crc32 crc;
    crc.add(std::span(bytes).subspan(header, static_cast<std::size_t>(first_size) - header));
    const std::uint32_t checksum = crc.value();
    std::vector<std::int64_t> sizes{first_size};
    for (std::int64_t size = first_size + ENV_SIZE_STEP; size <= board.size; size += ENV_SIZE_STEP) {
        const auto forced_at = static_cast<std::size_t>(size) - CHECKSUM_SIZE;
        crc.add(std::span(bytes).subspan(static_cast<std::size_t>(sizes.back()),
                                         forced_at - static_cast<std::size_t>(sizes.back())));
        const auto forced = crc.forcing(checksum);
        std::ranges::copy(forced, bytes.begin() + static_cast<std::ptrdiff_t>(forced_at));
        crc.add(forced);
        sizes.push_back(size);
    }
    for (std::size_t i = 0; i < CHECKSUM_SIZE; ++i) {
        bytes[i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    }
    region.add(found::EnvironmentPacked{entry_count, used, first_size, checksum});
    region.makes = true;
    region.bytes = std::move(bytes);
    return {std::move(region), std::move(sizes)};
}

}  // namespace

EnvironmentPacking environment_region(const BoardEnvironment& board, std::span<const std::uint8_t> block,
                                      const Part& text, const ParsedText& parsed)
{
    const std::int64_t room = board.room();
    Region region(ENV_OUTPUT_NAME);
    if (board.erased && text.kind == EntryKind::File && text.length == 0) {
        return {std::move(region), {}};  // what the cut writes of a board that never saved its environment
    }
    if (settle_unusable(region, text, ENV_TEXT_LIMIT)) {
        return {std::move(region), {}};
    }
    if (text.length > ENV_TEXT_LIMIT) {
        region.add(found::TextTooLong{text.length});
        return {std::move(region), {}};
    }
    // An environment the board cannot import stays so, and is said to.
    if (board.failing) {
        region.add(found::ImportFails{*board.failing});
    }
    if (text.bytes == cut_text(board)) {
        return {std::move(region), {}};
    }
    for (const auto& note : parsed.notes) {
        region.add(found::TextNote{note});
    }
    if (board.booted && !board.entries.end) {
        region.add(found::NoClosingNul{});
    }
    for (const auto& error : parsed.errors) {
        region.add(found::TextError{error});
    }
    if (parsed.error_count > parsed.errors.size()) {
        region.add(found::MoreErrors{parsed.error_count - parsed.errors.size()});
    }
    if (parsed.used > room) {
        region.add(found::NoRoom{parsed.used, room});
    }
    const bool readable = verdict(region) != Region::Outcome::Failed;
    if (board.too_many() && !readable) {
        region.add(found::TooManyCopies{});
    }
    if (!readable || imports_as_booted(board, parsed)) {
        return {std::move(region), {}};
    }
    if (board.too_many()) {
        region.add(found::TooManyCopies{});
        return {std::move(region), {}};
    }
    std::optional<found::EntriesChange> change;
    if (board.booted) {
        change = found::EntriesChange{parsed.imported};
    }
    return packed_environment(board, block, parsed.entries, parsed.entry_count, parsed.used,
                              std::move(region), std::move(change));
}

EnvironmentPacking repacked_environment(const BoardEnvironment& board, std::span<const std::uint8_t> block)
{
    const Entries& entries = board.entries.entries;
    const std::int64_t used = entries_size(entries);
    const std::int64_t room = board.room();
    Region region(ENV_OUTPUT_NAME);
    if (used > room) {
        region.add(found::NoRoom{used, room});
        return {std::move(region), {}};
    }
    return packed_environment(board, block, entries, entries.size(), used, std::move(region), std::nullopt);
}

std::int64_t ObsoleteCopy::flag_offset() const noexcept
{
    return offset + static_cast<std::int64_t>(COPY_FLAG_INDEX);
}

Marking mark_obsolete(const ObsoleteCopy& copy, bool covers)
{
    if (covers) {
        return {false, found::CoversCopy{copy.offset}};
    }
    return {true, found::FlagSet{copy.offset, copy.flag}};
}

std::optional<ObsoleteCopy> replaced_copy(const BoardEnvironment& board)
{
    if (board.others.size() != 1 || board.others.front().flag == OBSOLETE_FLAG) {
        return std::nullopt;
    }
    const EnvironmentCopy& other = board.others.front();
    return ObsoleteCopy{other.offset, board.size, other.flag};
}

}  // namespace tessolan
