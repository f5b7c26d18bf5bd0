#pragma once

#include "files/file_access.hpp"
#include "flash_layout.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessolan {

inline constexpr std::string_view ENV_OUTPUT_NAME = "env_uboot";

// The rule that turns the block's data into the text of "env_uboot": each NUL-terminated entry
// becomes a line ended by a line feed, and the text ends at the first NUL pair (that NUL is not
// written) or where `read` has no byte left. `read()` gives an std::optional<std::uint8_t>;
// `write(b)` takes each byte of text.
template <typename Read, typename Write>
void environment_to_text(Read read, Write write)
{
    bool zero_seen = false;
    while (const std::optional<std::uint8_t> b = read()) {
        if (*b != 0) {
            zero_seen = false;
            write(*b);
        } else if (zero_seen) {
            return;
        } else {
            write(std::uint8_t{'\n'});
            zero_seen = true;
        }
    }
}

// Writes the environment's NUL-terminated entries to "env_uboot", one per line ended by a line
// feed. It stops at the first NUL pair, at the loader image or at the end of the image.
Status extract_environment(FileSystem& files);

}  // namespace tessolan
