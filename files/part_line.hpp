#pragma once

#include <string>
#include <string_view>

namespace tessolan {

// " <name><text>": how both programs' report lines about one file begin.
inline std::string part_line(std::string_view name, std::string_view text)
{
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string line(" ");
    line.append(name).append(text);
    return line;
}

}  // namespace tessolan
