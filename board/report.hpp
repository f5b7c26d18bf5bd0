#pragma once

// How both programs word their report lines: a line about one file, and numbers as the lines
// give them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan {

// " <name><text>": how both programs' report lines about one file begin.
inline std::string part_line(std::string_view name, std::string_view text)
{
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string line(" ");
    line.append(name).append(text);
    return line;
}

// " <name>: the earlier <name> differed, kept as <kept_as>": the line after an output's report
// line when the file it replaced held other bytes; with " (the earlier <kept_as> as
// <old_kept_as>)" where an earlier file of that name was kept in turn.
std::string kept_earlier_line(std::string_view name, std::string_view kept_as,
                              const std::optional<std::string>& old_kept_as);

// "0x3A010": how the reports give offsets and lengths; with at least `digits` digits ("0x0000FC7E"
// for a checksum's eight).
std::string hex(std::uint64_t value, int digits = 1);
// "0x01": a byte, always with two digits.
std::string hex_byte(std::uint8_t value);
// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items);

}  // namespace tessolan
