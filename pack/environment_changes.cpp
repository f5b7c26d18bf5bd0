#include "environment_changes.hpp"

#include "extract/environment.hpp"
#include "board/report.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

namespace tessolan {

namespace {

using Bytes = std::span<const std::uint8_t>;

// A line names this many, then says how many more there are.
constexpr std::size_t MOST_NAMES_SHOWN = 10;

struct Named {
    std::string_view name;
    std::string_view value;
};

std::string_view as_text(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// An entry with a name, split at its first "=".
std::optional<Named> named(Bytes entry)
{
    const auto name = name_of(entry);
    if (!name || name->empty()) {
        return std::nullopt;
    }
    return Named{as_text(*name), as_text(entry.subspan(name->size() + 1))};
}

std::string names_line(std::string_view what, const std::vector<std::string_view>& names)
{
    std::string line = part_line(ENV_OUTPUT_NAME, ": ").append(what).append(" ");
    for (std::size_t i = 0; i < names.size() && i < MOST_NAMES_SHOWN; ++i) {
        const Bytes name(reinterpret_cast<const std::uint8_t*>(names[i].data()), names[i].size());
        line.append(i == 0 ? "" : ", ").append(shown_name(name));
    }
    if (names.size() > MOST_NAMES_SHOWN) {
        line.append(", and ").append(std::to_string(names.size() - MOST_NAMES_SHOWN)).append(" more");
    }
    return line;
}

}  // namespace

std::vector<std::string> environment_changes(const Entries& base, const Entries& packed)
{
    std::map<std::string_view, std::string_view> before;  // a name set twice: its last value, which the board keeps
    std::vector<std::string_view> base_order;
    for (const Bytes entry : base) {
        if (const auto entry_named = named(entry)) {
            if (before.insert_or_assign(entry_named->name, entry_named->value).second) {
                base_order.push_back(entry_named->name);
            }
        }
    }
    std::map<std::string_view, std::string_view> after;
    std::vector<std::string_view> changed;
    std::vector<std::string_view> added;
    for (const Bytes entry : packed) {
        if (const auto entry_named = named(entry)) {
            after.emplace(entry_named->name, entry_named->value);
            const auto old = before.find(entry_named->name);
            if (old == before.end()) {
                added.push_back(entry_named->name);
            } else if (old->second != entry_named->value) {
                changed.push_back(entry_named->name);
            }
        }
    }
    std::vector<std::string_view> removed;
    std::copy_if(base_order.begin(), base_order.end(), std::back_inserter(removed),
                 [&](std::string_view name) { return !after.contains(name); });

    std::vector<std::string> lines;
    for (const auto& [what, names] : {std::pair{"changed", &changed}, {"added", &added}, {"removed", &removed}}) {
        if (!names->empty()) {
            lines.push_back(names_line(what, *names));
        }
    }
    // With nothing changed, added or removed, as many entries as spi.bin's are its own: packed names
    // are unique, so none of spi.bin's was set twice or had no name.
    if (lines.empty() && packed.size() == base.size()) {
        lines.push_back(part_line(ENV_OUTPUT_NAME, ": the same entries in another order"));
    }
    return lines;
}

}  // namespace tessolan
