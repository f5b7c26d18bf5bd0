/*
 * Sorts one entry at a time into a setting, a removal, a comment or an empty name, and builds on
 * that reading twice. One pass replays the entries in order into a map, to give the variables that
 * remain; the other looks for the first entry that fails. Both rest on the same classification, so
 * a change to it moves both. An entry's name and value are views into the caller's bytes, while
 * the variables own their text.
 */
#include "board_import.hpp"

#include "file_names.hpp"
#include "report.hpp"

#include <algorithm>
#include <map>

namespace tessolan {

namespace {

// Drops a backslash and keeps the byte after it, whatever it is, so of two backslashes in a row
// one stays. A backslash that ends the value has nothing to escape and is kept.
std::string unescaped(Bytes value)
{
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        text += static_cast<char>(value[i]);
    }
    return text;
}

}  // namespace

ImportedEntry imported_entry(Bytes entry)
{
    ImportedEntry read;
    read.blanks =
        static_cast<std::size_t>(std::find_if_not(entry.begin(), entry.end(), blank) - entry.begin());
    const Bytes rest = entry.subspan(read.blanks);
    if (!rest.empty() && rest.front() == '#') {
        read.kind = ImportedEntry::Kind::Comment;
        return read;
    }
    const auto equals = std::find(rest.begin(), rest.end(), std::uint8_t{'='});
    read.name = rest.first(static_cast<std::size_t>(equals - rest.begin()));
    if (equals == rest.end()) {
        read.kind = ImportedEntry::Kind::Removal;
        return read;
    }
    read.value = rest.subspan(read.name.size() + 1);
    // Tested before the empty name, so a lone "=" or an empty entry is a removal and only
    // something like "=x" counts as an empty name.
    if (read.value.empty()) {
        read.kind = ImportedEntry::Kind::Removal;
    } else if (read.name.empty()) {
        read.kind = ImportedEntry::Kind::EmptyName;
    }
    return read;
}

std::vector<Variable> imported_variables(const Entries& entries)
{
    struct Held {
        std::size_t order = 0;
        std::string value;
    };
    std::map<std::string, Held, std::less<>> held;
    std::size_t next = 0;
    for (const Bytes entry : entries) {
        const ImportedEntry read = imported_entry(entry);
        const std::string_view name = as_text(read.name);
        if (read.kind == ImportedEntry::Kind::Setting) {
            // A name that is already held keeps its number, and only its value changes: A=1, B=2,
            // A=3 gives A=3, B=2. A removal in between forgets the number, so a name set again
            // goes to the end.
            const auto [found, added] = held.try_emplace(std::string(name), Held{next, {}});
            next += added ? 1 : 0;
            found->second.value = unescaped(read.value);
        } else if (read.kind == ImportedEntry::Kind::Removal) {
            if (const auto found = held.find(name); found != held.end()) {
                held.erase(found);
            }
        }
    }
    std::vector<std::pair<std::size_t, Variable>> ordered;
    ordered.reserve(held.size());
    for (auto& [name, variable] : held) {
        ordered.push_back({variable.order, {name, std::move(variable.value)}});
    }
    // The map is sorted by name, so the order of setting is restored here; no two numbers are
    // equal.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Variable> variables;
    variables.reserve(ordered.size());
    for (auto& [order, variable] : ordered) {
        variables.push_back(std::move(variable));
    }
    return variables;
}

std::optional<std::size_t> failing_entry(const Entries& entries)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (imported_entry(entries[i]).kind == ImportedEntry::Kind::EmptyName) {
            return i + 1;
        }
    }
    return std::nullopt;
}

std::string failing_import_line(std::size_t entry)
{
    return part_line(ENV_OUTPUT_NAME, ": the board's import fails on entry ") + std::to_string(entry) +
           " (an empty name before \"=\"), so it starts with its built-in environment";
}

}  // namespace tessolan
