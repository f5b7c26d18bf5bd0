#include "test_bytes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include <algorithm>

namespace tessolan::testing {

ByteVector image_of(std::size_t size, std::uint8_t fill, std::size_t offset, const ByteVector& bytes)
{
    ByteVector image(size, fill);
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    return image;
}

ByteVector bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

BoardEnvironment board_of(const ByteVector& image) { return find_environment(search_range(image)); }

std::string differ_line(const ByteVector& before, const ByteVector& after)
{
    std::size_t count = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i >= before.size() || before[i] != after[i]) {
            first = count++ == 0 ? i : first;
            last = i;
        }
    }
    if (count == 0) {
        return " spi-new.bin: the same bytes as spi.bin";
    }
    std::array<char, 64> range{};
    std::snprintf(range.data(), range.size(), "from 0x%zX to 0x%zX", first, last);
    return " spi-new.bin: " + std::to_string(count) + (count == 1 ? " byte differs" : " bytes differ") +
           " from spi.bin, " + range.data();
}

namespace {

// "0x60000 to 0x60FFF, 1 sector of 4 KiB; ...", counted here from the runs of `unit` bytes.
std::string runs_text(const std::vector<std::pair<std::size_t, std::size_t>>& runs, std::size_t unit,
                      const char* what)
{
    std::string text;
    for (std::size_t i = 0; i < runs.size() && i < 8; ++i) {
        const auto [first, end] = runs[i];
        const std::size_t count = (end - first) / unit;
        std::array<char, 96> run{};
        std::snprintf(run.data(), run.size(), "%s0x%zX to 0x%zX, %zu %s%s of %zu KiB", i == 0 ? "" : "; ",
                      first, end - 1, count, what, count == 1 ? "" : "s", unit / 1024);
        text += run.data();
    }
    if (runs.size() > 8) {
        text += "; and " + std::to_string(runs.size() - 8) +
                " more (tessolan-pack --flashrom-layout lists them all)";
    }
    return text;
}

void add_run(std::vector<std::pair<std::size_t, std::size_t>>& runs, std::size_t first, std::size_t end)
{
    if (!runs.empty() && runs.back().second >= first) {
        runs.back().second = std::max(runs.back().second, end);
    } else {
        runs.emplace_back(first, end);
    }
}

}  // namespace

std::vector<std::string> flash_lines(const ByteVector& before, const ByteVector& after)
{
    std::vector<std::pair<std::size_t, std::size_t>> sectors;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i >= before.size() || before[i] != after[i]) {
            add_run(sectors, i / 0x1000 * 0x1000, i / 0x1000 * 0x1000 + 0x1000);
        }
    }
    if (sectors.empty()) {
        return {};
    }
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    for (const auto& [first, end] : sectors) {
        add_run(blocks, first / 0x10000 * 0x10000, (end + 0xFFFF) / 0x10000 * 0x10000);
    }
    return {" spi-new.bin: write " + runs_text(sectors, 0x1000, "sector"),
            " spi-new.bin: or, in 64 KiB blocks, write " + runs_text(blocks, 0x10000, "block")};
}

std::vector<std::string> checked_differ_line(std::vector<std::string> lines, const ByteVector& before,
                                             const ByteVector* after)
{
    // Lines as a console gives them may still end with CR LF.
    const auto text = [&](std::size_t i) {
        const std::string& line = lines[i];
        return line.ends_with("\r\n") ? line.substr(0, line.size() - 2) : line;
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (text(i) == " spi-new.bin created" || text(i) == " spi-new.bin not written (--check)") {
            std::size_t differ = i - 1;
            std::vector<std::string> flash;
            while (differ > 0 && (text(differ).starts_with(" spi-new.bin: write ") ||
                                  text(differ).starts_with(" spi-new.bin: or, in 64 KiB blocks, write "))) {
                flash.insert(flash.begin(), text(differ--));
            }
            if (after != nullptr) {
                EXPECT_EQ(text(differ), differ_line(before, *after));
                EXPECT_EQ(flash, flash_lines(before, *after));
            } else {
                EXPECT_TRUE(text(differ).starts_with(" spi-new.bin: ")) << text(differ);
            }
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(differ),
                        lines.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return lines;
}

}  // namespace tessolan::testing
