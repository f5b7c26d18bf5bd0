#include "environment_region.hpp"

#include "crc32.hpp"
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

bool environment_checksum_matches(std::span<const std::uint8_t> block)
{
    return stored_checksum(block) == crc32(block.subspan(DATA_INDEX));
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

Region environment_region(std::span<const std::uint8_t> block, const Part& text)
{
    if (auto refused = unusable_part(NAME, text, ENV_TEXT_LIMIT)) {
        return std::move(*refused);
    }
    if (text.length > ENV_TEXT_LIMIT) {
        return failed({}, {}, hex(static_cast<std::uint64_t>(text.length)) + " bytes, far more than the " +
                                  hex(ENV_DATA_SIZE) + " an environment holds");
    }
    if (text.bytes == environment_text(block)) {
        return {Region::Outcome::Kept, {part_line(NAME, " unchanged")}, {}};
    }
    const ParsedText parsed = parse_environment_text(text.bytes, block.subspan(DATA_INDEX), ENV_DATA_SIZE);
    std::vector<std::string> report;
    for (const auto& note : parsed.notes) {
        report.push_back(part_line(NAME, ": ").append(note));
    }
    std::optional<std::string> too_big;
    if (parsed.used > ENV_DATA_SIZE) {
        too_big = "the entries take " + hex(static_cast<std::uint64_t>(parsed.used)) + " bytes, " +
                  hex(static_cast<std::uint64_t>(parsed.used - ENV_DATA_SIZE)) + " more than the " + hex(ENV_DATA_SIZE) +
                  " there is room for";
    }
    if (parsed.error_count > 0 || too_big) {
        return failed(std::move(report), parsed, too_big);
    }

    ByteVector bytes(ENV_BLOCK_SIZE, 0x00);
    bytes[FLAG_INDEX] = block[FLAG_INDEX];
    auto at = bytes.begin() + DATA_INDEX;
    for (const auto& entry : parsed.entries) {
        at = std::copy(entry.begin(), entry.end(), at) + 1;  // the zeros already there end each entry
    }
    const std::uint32_t checksum = crc32(std::span(bytes).subspan(DATA_INDEX));
    for (std::size_t i = 0; i < CHECKSUM_SIZE; ++i) {
        bytes[i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    }
    report.push_back(" " + NAME + " packed: " + std::to_string(parsed.entry_count) +
                     (parsed.entry_count == 1 ? " entry in " : " entries in ") + hex(static_cast<std::uint64_t>(parsed.used)) +
                     " of " + hex(ENV_DATA_SIZE) + " bytes, checksum " + checksum_text(checksum));
    return {Region::Outcome::Packed, std::move(report), std::move(bytes)};
}

}  // namespace tessolan
