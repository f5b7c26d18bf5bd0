#include "environment_region.hpp"

#include "crc32.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>

namespace tessolan {

namespace {

constexpr std::size_t CHECKSUM_SIZE = 4;
constexpr std::size_t FLAG_INDEX = ENV_FLAG_OFFSET - ENV_BLOCK_OFFSET;
constexpr std::size_t DATA_INDEX = ENV_DATA_OFFSET - ENV_BLOCK_OFFSET;
constexpr std::array<std::uint8_t, 3> BYTE_ORDER_MARK = {0xEF, 0xBB, 0xBF};
// A file that is not an environment at all would otherwise give a line for each of its lines.
constexpr std::size_t MOST_ERRORS_SHOWN = 10;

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

// A name as the console can show it: printable ASCII, anything else as '?'.
std::string shown(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
    }
    return text;
}

struct Parsed {
    std::vector<std::span<const std::uint8_t>> entries;
    std::vector<std::string> notes;
    std::vector<std::string> errors;
};

Parsed parse(std::span<const std::uint8_t> text)
{
    Parsed parsed;
    if (text.size() >= BYTE_ORDER_MARK.size() && std::equal(BYTE_ORDER_MARK.begin(), BYTE_ORDER_MARK.end(), text.begin())) {
        text = text.subspan(BYTE_ORDER_MARK.size());
        parsed.notes.push_back("UTF-8 byte-order mark at the start dropped");
    }
    bool carriage_returns = false;
    int empty_lines = 0;
    std::map<std::string, int, std::less<>> first_set;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const auto line_feed = std::find(text.begin(), text.end(), std::uint8_t{'\n'});
        auto line = text.first(static_cast<std::size_t>(line_feed - text.begin()));
        const bool ended = line_feed != text.end();
        text = text.subspan(line.size() + (ended ? 1 : 0));
        if (ended && !line.empty() && line.back() == '\r') {
            line = line.first(line.size() - 1);
            carriage_returns = true;
        }
        const std::string at = "line " + std::to_string(number);
        if (line.empty()) {
            ++empty_lines;
            continue;
        }
        const auto equals = std::find(line.begin(), line.end(), std::uint8_t{'='});
        if (std::find(line.begin(), line.end(), std::uint8_t{0}) != line.end()) {
            parsed.errors.push_back(at + " holds a NUL byte");
        } else if (equals == line.end()) {
            parsed.errors.push_back(at + " has no \"=\"");
        } else if (equals == line.begin()) {
            parsed.errors.push_back(at + " has an empty name before \"=\"");
        } else {
            const std::string name(line.begin(), equals);
            const auto [earlier, first] = first_set.try_emplace(name, number);
            if (!first) {
                parsed.errors.push_back(at + " sets \"" + shown(line.first(name.size())) + "\" again, first set on line " +
                                        std::to_string(earlier->second));
            }
        }
        parsed.entries.push_back(line);
    }
    if (carriage_returns) {
        parsed.notes.emplace_back("CR before each LF dropped (Windows line ends)");
    }
    if (empty_lines > 0) {
        parsed.notes.push_back(std::to_string(empty_lines) + (empty_lines == 1 ? " empty line" : " empty lines") +
                               " skipped (an empty entry would end the environment)");
    }
    return parsed;
}

Region failed(std::vector<std::string> report, const std::vector<std::string>& errors)
{
    for (std::size_t i = 0; i < errors.size() && i < MOST_ERRORS_SHOWN; ++i) {
        report.push_back(" " + NAME + " not packed: " + errors[i]);
    }
    if (errors.size() > MOST_ERRORS_SHOWN) {
        report.push_back(" " + NAME + " not packed: " + std::to_string(errors.size() - MOST_ERRORS_SHOWN) +
                         " more errors");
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
    if (!text.present) {
        return absent_part(NAME);
    }
    if (text.length > ENV_TEXT_LIMIT) {
        return failed({}, {hex(static_cast<std::uint64_t>(text.length)) + " bytes, far more than the " +
                           hex(ENV_DATA_SIZE) + " an environment holds"});
    }
    if (text.bytes == environment_text(block)) {
        return {Region::Outcome::Kept, {" " + NAME + " unchanged"}, {}};
    }
    Parsed parsed = parse(text.bytes);
    std::vector<std::string> report;
    for (const auto& note : parsed.notes) {
        report.push_back(" " + NAME + ": " + note);
    }
    // Each entry and its NUL, then the NUL that ends the environment.
    std::int64_t used = 1;
    for (const auto& entry : parsed.entries) {
        used += static_cast<std::int64_t>(entry.size()) + 1;
    }
    if (used > ENV_DATA_SIZE) {
        parsed.errors.push_back("the entries take " + hex(static_cast<std::uint64_t>(used)) + " bytes, " +
                                hex(static_cast<std::uint64_t>(used - ENV_DATA_SIZE)) + " more than the " +
                                hex(ENV_DATA_SIZE) + " there is room for");
    }
    if (!parsed.errors.empty()) {
        return failed(std::move(report), parsed.errors);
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
    report.push_back(" " + NAME + " packed: " + std::to_string(parsed.entries.size()) +
                     (parsed.entries.size() == 1 ? " entry in " : " entries in ") + hex(static_cast<std::uint64_t>(used)) +
                     " of " + hex(ENV_DATA_SIZE) + " bytes, checksum " + checksum_text(checksum));
    return {Region::Outcome::Packed, std::move(report), std::move(bytes)};
}

}  // namespace tessolan
