#include "report.hpp"

#include "files/file_access.hpp"

#include <array>
#include <cstdio>

namespace tessolan {

std::string kept_earlier_line(std::string_view name, std::optional<unsigned> old_kept_as)
{
    std::string line = part_line(name, ": the earlier ")
                           .append(name)
                           .append(" differed, kept as ")
                           .append(name)
                           .append(EARLIER_SUFFIX);
    if (old_kept_as) {
        line.append(" (the earlier ")
            .append(name)
            .append(EARLIER_SUFFIX)
            .append(" as ")
            .append(name)
            .append(EARLIER_SUFFIX)
            .append(".")
            .append(std::to_string(*old_kept_as))
            .append(")");
    }
    return line;
}

std::string hex(std::uint64_t value, int digits)
{
    std::array<char, 19> text{};
    std::snprintf(text.data(), text.size(), "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text.data();
}

std::string hex_byte(std::uint8_t value) { return hex(value, 2); }

std::string listed(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text.append(i == 0 ? "" : i + 1 == items.size() ? " and " : ", ").append(items[i]);
    }
    return text;
}

}  // namespace tessolan
