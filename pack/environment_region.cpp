#include "environment_region.hpp"

#include "crc32.hpp"
#include "environment_changes.hpp"
#include "environment_text.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>

namespace tessolan {

namespace {

constexpr std::size_t CHECKSUM_SIZE = 4;
constexpr std::size_t FLAG_INDEX = ENV_FLAG_OFFSET - ENV_BLOCK_OFFSET;
constexpr std::size_t DATA_INDEX = ENV_DATA_OFFSET - ENV_BLOCK_OFFSET;

const std::string NAME(ENV_OUTPUT_NAME);

std::uint32_t stored_checksum(std::span<const std::uint8_t> block)
{
    std::uint32_t value = 0;
    for (std::size_t i = CHECKSUM_SIZE; i-- > 0;) {
        value = (value << 8) | block[i];
    }
    return value;
}

std::string checksum_text(std::uint32_t value)
{
    std::array<char, 11> text{};
    std::snprintf(text.data(), text.size(), "0x%08X", static_cast<unsigned>(value));
    return text.data();
}

// The errors shown, then how many more there are, then the one about size, which is always said.
Region failed(std::vector<std::string> report, const ParsedText& parsed, const std::optional<std::string>& too_big)
{
    for (const auto& error : parsed.errors) {
        report.push_back(part_line(NAME, " not packed: ").append(error));
    }
    if (parsed.error_count > parsed.errors.size()) {
        report.push_back(part_line(NAME, " not packed: ")
                             .append(std::to_string(parsed.error_count - parsed.errors.size()))
                             .append(" more errors"));
    }
    if (too_big) {
        report.push_back(part_line(NAME, " not packed: ").append(*too_big));
    }
    return {Region::Outcome::Failed, std::move(report), {}};
}

}  // namespace

EnvironmentSize environment_size(std::span<const std::uint8_t> block)
{
    const std::uint32_t stored = stored_checksum(block);
    EnvironmentSize found;
    Crc32 crc;
    std::size_t done = DATA_INDEX;
    for (auto size = static_cast<std::size_t>(ENV_SIZE_STEP); size <= block.size(); size += ENV_SIZE_STEP) {
        crc.add(block.subspan(done, size - done));
        done = size;
        if (crc.value() == stored) {
            found = {static_cast<std::int64_t>(size), true};
        }
    }
    return found;
}

ByteVector environment_text(std::span<const std::uint8_t> block)
{
    ByteVector text;
    std::size_t next = DATA_INDEX;
    environment_to_text(
        [&]() -> std::optional<std::uint8_t> {
            if (next == block.size()) {
                return std::nullopt;
            }
            return block[next++];
        },
        [&](std::uint8_t b) { text.push_back(b); });
    return text;
}

Region environment_region(std::span<const std::uint8_t> block, EnvironmentSize size, const Part& text)
{
    const std::int64_t room = size.bytes - static_cast<std::int64_t>(DATA_INDEX);
    if (auto refused = unusable_part(NAME, text, ENV_TEXT_LIMIT)) {
        return std::move(*refused);
    }
    if (text.length > ENV_TEXT_LIMIT) {
        return failed({}, {}, hex(static_cast<std::uint64_t>(text.length)) + " bytes, far more than the " +
                                  hex(static_cast<std::uint64_t>(room)) + " an environment holds");
    }
    if (text.bytes == environment_text(block)) {
        return {Region::Outcome::Kept, {part_line(NAME, " unchanged")}, {}};
    }
    const auto data = block.subspan(DATA_INDEX, static_cast<std::size_t>(room));
    const ParsedText parsed = parse_environment_text(text.bytes, data, room);
    std::vector<std::string> report;
    for (const auto& note : parsed.notes) {
        report.push_back(part_line(NAME, ": ").append(note));
    }
    std::optional<std::string> too_big;
    if (parsed.used > room) {
        too_big = "the entries take " + hex(static_cast<std::uint64_t>(parsed.used)) + " bytes, " +
                  hex(static_cast<std::uint64_t>(parsed.used - room)) + " more than the " +
                  hex(static_cast<std::uint64_t>(room)) + " there is room for";
    }
    if (parsed.error_count > 0 || too_big) {
        return failed(std::move(report), parsed, too_big);
    }
    const Entries base = environment_entries(data);
    if (std::ranges::equal(parsed.entries, base, [](auto a, auto b) { return std::ranges::equal(a, b); })) {
        report.push_back(part_line(NAME, " unchanged"));
        return {Region::Outcome::Kept, std::move(report), {}};
    }
    if (size.checksum_matches) {
        const auto changes = environment_changes(base, parsed.entries);
        report.insert(report.end(), changes.begin(), changes.end());
    }

    ByteVector bytes(block.begin(), block.end());  // after the environment's size, spi.bin's bytes
    const auto end = bytes.begin() + size.bytes;
    std::fill(bytes.begin(), end, 0x00);
    bytes[FLAG_INDEX] = block[FLAG_INDEX];
    auto at = bytes.begin() + DATA_INDEX;
    for (const auto& entry : parsed.entries) {
        at = std::copy(entry.begin(), entry.end(), at) + 1;  // the zeros already there end each entry
    }
    const std::uint32_t checksum = crc32(std::span(bytes).subspan(DATA_INDEX, static_cast<std::size_t>(room)));
    for (std::size_t i = 0; i < CHECKSUM_SIZE; ++i) {
        bytes[i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    }
    report.push_back(" " + NAME + " packed: " + std::to_string(parsed.entry_count) +
                     (parsed.entry_count == 1 ? " entry in " : " entries in ") + hex(static_cast<std::uint64_t>(parsed.used)) +
                     " of " + hex(static_cast<std::uint64_t>(room)) + " bytes, checksum " + checksum_text(checksum));
    return {Region::Outcome::Packed, std::move(report), std::move(bytes)};
}

}  // namespace tessolan
