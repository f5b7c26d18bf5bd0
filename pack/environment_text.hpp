#pragma once

// How the text of env_uboot is read back into the environment's entries.

#include "board/environment_entries.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessolan {

// The name of an entry or line: the bytes before its first "=", or nothing when it has none.
std::optional<std::span<const std::uint8_t>> name_of(std::span<const std::uint8_t> line);

// A name as the console can show it: printable ASCII, anything else as '?'.
std::string shown_name(std::span<const std::uint8_t> name);

// What a text makes. Memory stays small whatever the text holds: entries are kept only while
// they fit the block, and only the first errors are kept, though all are counted.
struct ParsedText {
    // Each entry without its NUL: a line of the text, or an entry of spi.bin whose value holds
    // line feeds and whose lines stand unchanged in the text.
    Entries entries;
    std::size_t entry_count = 0;
    // The bytes the entries take with their NULs and the NUL that ends the environment.
    std::int64_t used = 1;
    std::vector<std::string> notes;
    std::vector<std::string> errors;  // the first ones
    std::size_t error_count = 0;
};

// Reads `text` against `data`, spi.bin's environment data (from the byte after the flag), whose
// entries with line feeds are written by tessolan as several lines; `room` is what the block
// holds. Lines end at LF; a byte-order mark at the start and empty lines are dropped, and the CR
// before each LF only when every LF has one (a file saved with Windows line ends). A line without
// "=", with an empty name or a NUL, a name set twice, an edited line of a value with line feeds
// and a text with no entry at all are errors, each with its line. A value that ends with a space
// or a tab keeps it, with a note.
ParsedText parse_environment_text(std::span<const std::uint8_t> text, std::span<const std::uint8_t> data,
                                  std::int64_t room);

}  // namespace tessolan
