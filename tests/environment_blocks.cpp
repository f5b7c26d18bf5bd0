#include "environment_blocks.hpp"

#include "environment_images.hpp"
#include "run_expectations.hpp"

#include "board/board_import.hpp"
#include "board/crc32.hpp"
#include "env_text/environment_changes.hpp"
#include "env_text/environment_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tessolan::testing {

namespace {

// The CRC-32 of the data of an environment of `size` bytes, stored at its start.
void store_checksum(ByteVector& block, std::size_t size)
{
    const std::uint32_t checksum = crc32(std::span(block).subspan(5, size - 5));
    for (std::size_t i = 0; i < 4; ++i) {
        block[i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    }
}

}  // namespace

Part part_of(const ByteVector& bytes)
{
    return {EntryKind::File, static_cast<std::int64_t>(bytes.size()), bytes};
}

ByteVector block_of(std::string_view entries, std::uint8_t flag, std::size_t size)
{
    ByteVector block(0x10000, 0xA5);
    std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size), 0);
    block[4] = flag;
    std::copy(entries.begin(), entries.end(), block.begin() + 5);
    store_checksum(block, size);
    return block;
}

ByteVector image_with(const ByteVector& block)
{
    ByteVector image(0x70000, 0xFF);
    std::copy(block.begin(), block.end(), image.begin() + 0x60000);
    return image;
}

WordedRegion region_of(const ByteVector& block, const Part& text)
{
    const BoardEnvironment board = board_of(image_with(block));
    WordedRegion worded{
        environment_region(board, block, text, parse_environment_text(text.bytes, board)).region, {}};
    worded.lines = region_lines(worded, board);
    return worded;
}

std::string packed_line(const std::string& entries)
{
    // The entries here include the closing NUL, hence the minus one: "a=1", "b=2" and the closing
    // NUL make 9 bytes with three NULs, which is 2 entries.
    const auto count = std::count(entries.begin(), entries.end(), '\0') - 1;
    return " env_uboot packed: " + std::to_string(count) + (count == 1 ? " entry" : " entries") + " in " +
           hex_text(entries.size()) + " of 0xFFFB bytes, checksum " + checksum_at(block_of(entries, 0x07), 0);
}

void expect_packed_or_refused(const ByteVector& base, const Text& text)
{
    const WordedRegion region = region_of(base, part_of(bytes_of(text.text)));
    if (text.entries.empty()) {
        const bool kept = !text.report.empty() && text.report.back() == " env_uboot unchanged";
        EXPECT_EQ(verdict(region), kept ? Region::Outcome::Kept : Region::Outcome::Failed);
        EXPECT_EQ(region_lines(region), text.report);
        return;
    }
    ASSERT_EQ(verdict(region), Region::Outcome::Packed);
    auto report = text.report;
    report.push_back(packed_line(text.entries));
    EXPECT_EQ(region_lines(region), report);
    EXPECT_EQ(region.bytes, block_of(text.entries, 0x07)) << "the flag byte is kept, the rest made anew";
    EXPECT_TRUE(board_of(image_with(region.bytes)).first);
}

void expect_parsed(const ByteVector& base, const Text& text)
{
    const std::string note = " env_uboot: ";
    const std::string error = " env_uboot not packed: ";
    std::vector<std::string> said;
    std::vector<std::string> errors;
    std::size_t more_errors = 0;
    bool too_large = false;
    for (const auto& line : text.report) {
        if (line.starts_with(note)) {
            said.push_back(line.substr(note.size()));
        } else if (line.starts_with(error) && line.ends_with(" more errors")) {
            more_errors = std::stoul(line.substr(error.size()));
        } else if (line.starts_with(error + "the entries take ")) {
            too_large = true;
        } else if (line.starts_with(error)) {
            errors.push_back(line.substr(error.size()));
        }
    }
    const auto data = std::span(base).subspan(5);
    const std::int64_t room = static_cast<std::int64_t>(data.size());
    const ByteVector bytes = bytes_of(text.text);  // the entries read are views of it
    const ParsedText parsed = parse_environment_text(bytes, environment_entries(data).entries, room);

    EXPECT_EQ(parsed.errors, errors);
    EXPECT_EQ(parsed.error_count - parsed.errors.size(), more_errors);
    EXPECT_EQ(parsed.used > room, too_large) << "the entries take " << parsed.used << " bytes";
    std::vector<std::string> read = parsed.notes;
    if (parsed.error_count == 0 && !too_large) {
        const auto before = imported_variables(environment_entries(data).entries);
        for (const auto& change : environment_changes(before, imported_variables(parsed.entries))) {
            read.push_back(change.substr(note.size()));
        }
    }
    EXPECT_EQ(read, said);
    if (!text.entries.empty()) {
        std::string entries;
        for (const auto& entry : parsed.entries) {
            entries.append(entry.begin(), entry.end()).push_back('\0');
        }
        EXPECT_TRUE(entries + '\0' == text.entries) << "the entries read differ from the case's";
        EXPECT_EQ(parsed.used, static_cast<std::int64_t>(text.entries.size()));
        EXPECT_EQ(parsed.entry_count, parsed.entries.size());
    }
}

}  // namespace tessolan::testing
