/*
 * Works on raw bytes, which need not be text. A line that starts with "=" has an empty name, which
 * differs from having none.
 */
#include "byte_text.hpp"

#include <algorithm>

namespace tessolan {

namespace {

bool printable_byte(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

}  // namespace

std::optional<Bytes> name_of(Bytes line)
{
    const auto equals = std::find(line.begin(), line.end(), std::uint8_t{'='});
    if (equals == line.end()) {
        return std::nullopt;
    }
    return line.first(static_cast<std::size_t>(equals - line.begin()));
}

bool printable(Bytes bytes) { return std::all_of(bytes.begin(), bytes.end(), printable_byte); }

// Gives one character for each byte, so the text is as long as the name.
std::string shown_name(Bytes name)
{
    std::string text;
    for (const std::uint8_t b : name) {
        text += printable_byte(b) ? static_cast<char>(b) : '?';
    }
    return text;
}

}  // namespace tessolan
