/*
 * Builds report text from its arguments alone: a line about a kept earlier file, numbers in hex,
 * and lists in words.
 */
#include "report.hpp"

#include <array>
#include <cstdio>

namespace tessolan {

std::string kept_earlier_line(std::string_view name, std::string_view kept_as,
                              const std::optional<std::string>& old_kept_as)
{
    std::string line =
        part_line(name, ": the earlier ").append(name).append(" differed, kept as ").append(kept_as);
    if (old_kept_as) {
        line.append(" (the earlier ").append(kept_as).append(" as ").append(*old_kept_as).append(")");
    }
    return line;
}

std::string hex(std::uint64_t value, int digits)
{
    // Room for "0x", the 16 digits of the largest 64-bit value and the NUL; snprintf would cut off
    // what more than 16 `digits` ask for.
    std::array<char, 19> text{};
    std::snprintf(text.data(), text.size(), "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text.data();
}

std::string hex_byte(std::uint8_t value) { return hex(value, 2); }

std::string listed(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The first item is tested before the last, so that a single item gets no " and " before
        // it.
        text.append(i == 0 ? "" : i + 1 == items.size() ? " and " : ", ").append(items[i]);
    }
    return text;
}

}  // namespace tessolan
