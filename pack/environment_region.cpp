#include "environment_region.hpp"

#include "board/board_import.hpp"
#include "env_text/cut_text.hpp"
#include "env_text/edit_effects.hpp"
#include "env_text/environment_changes.hpp"
#include "env_text/environment_text.hpp"

#include "board/crc32.hpp"

#include <algorithm>

namespace tessolan {

namespace {

const std::string NAME(ENV_OUTPUT_NAME);

// A CRC-32 is given with all its eight hex digits.
constexpr int CHECKSUM_DIGITS = 8;

// " env_uboot not packed: the entries take <used> bytes, <excess> more than the <room> there is
// room for"
void refuse_room(Region& region, std::int64_t used, std::int64_t room)
{
    refuse(region, "the entries take " + hex(used) + " bytes, " + hex(used - room) + " more than the " +
                       hex(room) + " there is room for");
}

// More copies than a board keeps: "spi.bin holds environment copies at ..., more than a board keeps
// (...)".
std::string too_many_copies(const BoardEnvironment& board)
{
    return "spi.bin holds environment copies at " + copies_listed(board) +
           ", more than a board keeps (change it with fw_setenv and a configuration that names the "
           "board's two)";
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
std::uint8_t new_flag(const BoardEnvironment& board, std::uint8_t stored, std::vector<std::string>& lines)
{
    if (!board.others.empty() || !board.first) {
        return ACTIVE_FLAG;
    }
    if (stored == OBSOLETE_FLAG) {
        lines.push_back(part_line(NAME, ": spi.bin's environment at ") + hex(ENV_BLOCK_OFFSET) +
                        " is marked obsolete and no newer copy is in spi.bin; the board may keep one "
                        "elsewhere; the new one is marked current");
        return ACTIVE_FLAG;
    }
    if (stored == ERASED_BYTE) {
        lines.push_back(part_line(NAME, ": spi.bin's environment at ") + hex(ENV_BLOCK_OFFSET) +
                        " has the erased flag " + hex_byte(ERASED_BYTE) +
                        "; the new one is marked current (" + hex_byte(ACTIVE_FLAG) + ")");
        return ACTIVE_FLAG;
    }
    return stored;
}

// The new environment at ENV_BLOCK_OFFSET made of `entries` into `region`, its lines after the
// change lines: the board's format and size, its flag and padding, the block's bytes after that
// size kept.
EnvironmentPacking packed_environment(const BoardEnvironment& board, std::span<const std::uint8_t> block,
                                      const Entries& entries, std::size_t entry_count, std::int64_t used,
                                      Region region, const std::vector<std::string>& changes)
{
    const std::size_t header = board.header();
    const std::int64_t room = board.size - static_cast<std::int64_t>(header);
    ByteVector bytes(block.begin(), block.end());  // after the environment's size, spi.bin's bytes
    const auto end = bytes.begin() + board.size;
    std::fill(bytes.begin(), end, board.booted ? padding_of(board) : std::uint8_t{0x00});
    if (board.format != EnvironmentFormat::Single) {
        bytes[COPY_FLAG_INDEX] = new_flag(board, block[COPY_FLAG_INDEX], region.notes);
    }
    // Said whatever the boot check then finds.
    region.notes.insert(region.notes.end(), changes.begin(), changes.end());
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
    if (any_size) {
        region.packed_lines.push_back(
            " " + NAME + " packed: " + std::to_string(entry_count) +
            (entry_count == 1 ? " entry in " : " entries in ") + hex(used) +
            " bytes, its checksum holding at every size from " + hex(first_size) + " to " + hex(board.size) +
            (board.format == EnvironmentFormat::None ? " (spi.bin's size is unknown; the data from " +
                                                           hex(ENV_DATA_OFFSET) + ", after a flag byte)"
             : board.made_for_any_size() ? std::string(" (as spi.bin's, made for a board of unknown size)")
                                         : " (as spi.bin's holds at " + sizes_listed(board) + ")"));
    } else {
        region.packed_lines.push_back(" " + NAME + " packed: " + std::to_string(entry_count) +
                                      (entry_count == 1 ? " entry in " : " entries in ") + hex(used) +
                                      " of " + hex(room) + " bytes, checksum " +
                                      hex(checksum, CHECKSUM_DIGITS));
    }
    region.makes = true;
    region.bytes = std::move(bytes);
    return {std::move(region), std::move(sizes)};
}

}  // namespace

EnvironmentPacking environment_region(const BoardEnvironment& board, std::span<const std::uint8_t> block,
                                      const Part& text)
{
    const std::size_t header = board.header();
    const std::int64_t room = board.size - static_cast<std::int64_t>(header);
    Region region(ENV_OUTPUT_NAME);
    if (board.erased && text.kind == EntryKind::File && text.length == 0) {
        // What the cut writes of a board that never saved its environment.
        keep_unchanged(region);
        return {std::move(region), {}};
    }
    if (settle_unusable(region, text, ENV_TEXT_LIMIT)) {
        return {std::move(region), {}};
    }
    if (text.length > ENV_TEXT_LIMIT) {
        refuse(region, hex(text.length) + " bytes, far more than the " + hex(room) + " an environment holds");
        return {std::move(region), {}};
    }
    const EnvironmentEntries& base = board.entries;
    // An environment the board cannot import stays so, and is said to.
    keep_unchanged(region);
    const auto failing = board.booted ? failing_entry(base.entries) : std::nullopt;
    if (failing) {
        region.kept_lines.push_back(failing_import_line(*failing));
    }
    if (text.bytes == cut_text(board)) {
        return {std::move(region), {}};
    }
    const ParsedText parsed = parse_environment_text(text.bytes, base.entries, room);
    for (const auto& note : parsed.notes) {
        region.notes.push_back(part_line(NAME, ": ").append(note));
    }
    if (board.booted && !base.end) {
        region.notes.push_back(
            part_line(NAME, ": spi.bin's environment fills its ") + hex(board.size) +
            " bytes with no closing NUL (fw_printenv rejects it); an edit must free at least 1 byte");
    }
    for (const auto& error : parsed.errors) {
        refuse(region, error);
    }
    if (parsed.error_count > parsed.errors.size()) {
        refuse(region, std::to_string(parsed.error_count - parsed.errors.size()) + " more errors");
    }
    if (parsed.used > room) {
        refuse_room(region, parsed.used, room);
    }
    const bool readable = region.refusals.empty();
    if (board.too_many() && !readable) {
        refuse(region, too_many_copies(board));
    }
    if (!readable) {
        return {std::move(region), {}};
    }
    // Entries the board reads as spi.bin's own, what may differ in how they are written aside. A
    // text the parser takes always imports, so one whose import fails stands for a change: the
    // board started with its built-in environment, and will import these variables.
    const std::vector<Variable> before = imported_variables(base.entries);
    const std::vector<Variable> after = imported_variables(parsed.entries);
    if (after == before && !failing) {
        return {std::move(region), {}};
    }
    if (board.too_many()) {
        refuse(region, too_many_copies(board));
        return {std::move(region), {}};
    }
    std::vector<std::string> changes;
    if (board.booted) {
        changes = environment_changes(before, after);
        const std::vector<std::string> effects = edit_effects(before, after);
        changes.insert(changes.end(), effects.begin(), effects.end());
    }
    return packed_environment(board, block, parsed.entries, parsed.entry_count, parsed.used,
                              std::move(region), changes);
}

EnvironmentPacking repacked_environment(const BoardEnvironment& board, std::span<const std::uint8_t> block)
{
    const Entries& entries = board.entries.entries;
    const std::int64_t used = entries_size(entries);
    const std::int64_t room = board.size - static_cast<std::int64_t>(board.header());
    Region region(ENV_OUTPUT_NAME);
    if (used > room) {
        refuse_room(region, used, room);
        return {std::move(region), {}};
    }
    return packed_environment(board, block, entries, entries.size(), used, std::move(region), {});
}

std::int64_t ObsoleteCopy::flag_offset() const noexcept
{
    return offset + static_cast<std::int64_t>(COPY_FLAG_INDEX);
}

Marking mark_obsolete(std::string_view name, const ObsoleteCopy& copy, bool covers)
{
    if (covers) {
        return {false, part_line(name, ": covers the environment copy at ") + hex(copy.offset) +
                           ", which the board no longer reads as it was"};
    }
    return {true, part_line(name, ": byte ") + hex(copy.flag_offset()) + " set from " + hex_byte(copy.flag) +
                      " to " + hex_byte(OBSOLETE_FLAG) +
                      " (the flag of the environment copy there); the rest kept from spi.bin"};
}

std::optional<ObsoleteCopy> replaced_copy(const BoardEnvironment& board)
{
    if (board.others.size() != 1 || board.others.front().flag == OBSOLETE_FLAG) {
        return std::nullopt;
    }
    const EnvironmentCopy& other = board.others.front();
    return ObsoleteCopy{other.offset, board.size, other.flag};
}

std::string environment_verdict(const BoardEnvironment& board)
{
    const std::string block = hex(ENV_BLOCK_OFFSET);
    const std::string size = hex(board.size);
    if (board.format == EnvironmentFormat::None) {
        return " spi.bin environment checksum does not match (the board starts with its built-in environment)";
    }
    if (board.too_many()) {
        return " spi.bin environment: more copies than a board keeps, at " + copies_listed(board);
    }
    if (board.first && board.size_unknown()) {
        return " spi.bin environment checksum matches at " + sizes_listed(board) +
               (board.made_for_any_size() ? " (a block made for a board of unknown size)"
                                          : " (the board's size is not known from it)");
    }
    if (board.format == EnvironmentFormat::Single) {
        return " spi.bin environment checksum matches over " + size + " bytes from " + hex(ENV_FLAG_OFFSET) +
               " (no flag byte)";
    }
    if (!board.first) {
        return " spi.bin environment checksum does not match at " + block + "; the board boots its copy at " +
               hex(board.booted->offset) + " (" + size + " bytes)";
    }
    if (!board.others.empty()) {
        return " spi.bin environment: two copies of " + size + " bytes, at " + copies_listed(board) +
               "; the board boots the one at " + hex(board.booted->offset);
    }
    if (board.size == ENV_BLOCK_SIZE) {
        return " spi.bin environment checksum matches";
    }
    return " spi.bin environment checksum matches over " + size + " bytes (the board's environment size)";
}

}  // namespace tessolan
