#pragma once

// How the text of env_uboot is read back into the environment's entries, by the rules of the
// board's own import (board_import.hpp).

#include "board/board_import.hpp"
#include "board/byte_text.hpp"
#include "board/environment.hpp"

#include "board/environment_entries.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessolan {

// What a text makes. Memory stays small whatever the text holds: entries are kept only while
// they fit the block, and only the first errors are kept, though all are counted.
struct ParsedText {
    // Each entry to store, without its NUL: a line as written, or an entry of spi.bin whose value
    // holds line feeds and whose lines stand unchanged in the text.
    Entries entries;
    std::size_t entry_count = 0;
    // The bytes the entries take with their NULs and the NUL that ends the environment.
    std::int64_t used = 1;
    // What the board's import sets from the entries.
    std::vector<Variable> imported;
    std::vector<std::string> notes;
    std::vector<std::string> errors;  // the first ones
    std::size_t error_count = 0;
};

// Reads `text` against `base`, the entries of spi.bin's environment, whose values with line feeds
// tessolan writes as several lines; `room` is what the block holds.
// Lines end at LF (see text_lines.hpp); a line of blanks, or of a CR alone, is empty and skipped.
// A line is stored as written, and noted where the board reads it otherwise than it stands: blanks
// before its name, a "#" that makes it a comment (stored only with a "=", never an error), an
// empty value (a removal), a backslash in an edited line; a value that ends with a space or tab
// keeps it, with a note. A line without "=", with an empty name or a NUL, a name set twice, an
// edited line of a value with line feeds and a text that sets no value at all are errors, each
// with its line.
ParsedText parse_environment_text(std::span<const std::uint8_t> text, const Entries& base, std::int64_t room);
// The same against the entries of the copy `board` is read from, in the room its data holds.
ParsedText parse_environment_text(std::span<const std::uint8_t> text, const BoardEnvironment& board);

}  // namespace tessolan
