#pragma once

// Byte strings of env_uboot and of the environment as text: a view of them, and names as the
// console can show them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessolan {

using Bytes = std::span<const std::uint8_t>;

inline std::string_view as_text(Bytes bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline Bytes as_bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The bytes before the first "=" of an entry or line; nothing when it has none.
std::optional<Bytes> name_of(Bytes line);
// A space or a tab, which the board's import skips before a name.
inline bool blank(std::uint8_t b) { return b == ' ' || b == '\t'; }
// True when every byte is printable ASCII, blank included.
bool printable(Bytes bytes);
// A name as the console can show it: printable ASCII, anything else as '?'.
std::string shown_name(Bytes name);

}  // namespace tessolan
