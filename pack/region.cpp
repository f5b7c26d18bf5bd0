#include "region.hpp"

#include <cstdio>

namespace tessolan {

Region absent_part(std::string_view name)
{
    return {Region::Outcome::Kept, {" " + std::string(name) + " absent, region kept from spi.bin"}, {}};
}

std::string hex(std::uint64_t value)
{
    std::string text(19, '\0');
    const int length = std::snprintf(text.data(), text.size(), "0x%llX", static_cast<unsigned long long>(value));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace tessolan
