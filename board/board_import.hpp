#pragma once

// How the boot loader's import reads an environment's entries, as its current import code does:
// blanks (space, tab) before a name are skipped; an entry that then begins with "#" is a comment
// and dropped; "name=value" sets name, the value without each backslash that escapes the byte
// after it; "name=" and a name without "=" remove name; an empty name before a value fails the
// whole import. Linux's fw_printenv applies none of these rules.

#include "byte_text.hpp"

#include "environment_entries.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessolan {

struct ImportedEntry {
    enum class Kind { Setting, Removal, Comment, EmptyName };
    Kind kind = Kind::Setting;
    std::size_t blanks = 0;  // skipped before the name
    Bytes name;
    Bytes value;  // as stored, escapes included
};
ImportedEntry imported_entry(Bytes entry);

// What the board holds after importing `entries`: each variable it sets, with its value as
// imported, in the order each was first set; a later setting replaces the value, a removal the
// variable. Entries with an empty name before a value are left out.
struct Variable {
    std::string name;
    std::string value;
    friend bool operator==(const Variable&, const Variable&) = default;
};
std::vector<Variable> imported_variables(const Entries& entries);

// The entry, counted from 1, whose empty name before a value makes the board's import fail, so
// that it starts with its built-in environment; nothing when the entries import.
std::optional<std::size_t> failing_entry(const Entries& entries);
// " env_uboot: the board's import fails on entry 2 (an empty name before "="), so it starts with
// its built-in environment": what both programs say of such an environment the board boots.
std::string failing_import_line(std::size_t entry);

}  // namespace tessolan
