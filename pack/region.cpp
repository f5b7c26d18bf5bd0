#include "region.hpp"

#include <cstdio>

namespace tessolan {

std::string part_line(std::string_view name, std::string_view text)
{
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string line(" ");
    line.append(name).append(text);
    return line;
}

Region absent_part(std::string_view name)
{
    return {Region::Outcome::Kept, {part_line(name, " absent, region kept from spi.bin")}, {}};
}

Region part_too_long(std::string_view name, std::int64_t length, std::int64_t room)
{
    return {Region::Outcome::Failed,
            {part_line(name, " not packed: ") + hex(static_cast<std::uint64_t>(length)) + " bytes, " +
             hex(static_cast<std::uint64_t>(length - room)) + " more than its " + hex(static_cast<std::uint64_t>(room))},
            {}};
}

std::string hex(std::uint64_t value)
{
    std::string text(19, '\0');
    const int length = std::snprintf(text.data(), text.size(), "0x%llX", static_cast<unsigned long long>(value));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace tessolan
