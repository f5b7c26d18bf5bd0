#include "test_bytes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include <algorithm>

namespace tessolan::testing {

Bytes image_of(std::size_t size, std::uint8_t fill, std::size_t offset, const Bytes& bytes)
{
    Bytes image(size, fill);
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    return image;
}

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

BoardEnvironment board_of(const Bytes& image) { return find_environment(search_range(image)); }

std::string differ_line(const Bytes& before, const Bytes& after)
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

std::vector<std::string> checked_differ_line(std::vector<std::string> lines, const Bytes& before,
                                             const Bytes* after)
{
    // Lines as a console gives them may still end with CR LF.
    const auto text = [&](std::size_t i) {
        const std::string& line = lines[i];
        return line.ends_with("\r\n") ? line.substr(0, line.size() - 2) : line;
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (text(i) == " spi-new.bin created" || text(i) == " spi-new.bin not written (--check)") {
            if (after != nullptr) {
                EXPECT_EQ(text(i - 1), differ_line(before, *after));
            } else {
                EXPECT_TRUE(text(i - 1).starts_with(" spi-new.bin: ")) << text(i - 1);
            }
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i - 1));
            break;
        }
    }
    return lines;
}

}  // namespace tessolan::testing
