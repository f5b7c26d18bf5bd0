/*
 * Compares two lists of variables by name and words the outcome as report lines. Each list is put
 * in a map from name to value; a pass over the new list finds added and changed names, and a pass
 * over the old one finds removed names. Maps and name lists hold views into the caller's vectors,
 * and only the finished lines own their text.
 */
#include "environment_changes.hpp"
#include "line_notes.hpp"

#include "board/file_names.hpp"
#include "board/report.hpp"

#include <algorithm>
#include <map>
#include <string_view>

namespace tessolan {

namespace {

// A line names the first MOST_SHOWN, then says how many more there are.
std::string names_line(std::string_view what, const std::vector<std::string_view>& names)
{
    FirstShown<std::string> shown;
    for (const std::string_view name : names) {
        // Twelve names give ten in the line and then ", and 2 more"; shown_name runs only for the
        // ten.
        shown.add([name] { return shown_name(as_bytes(name)); });
    }
    std::string line = part_line(ENV_OUTPUT_NAME, ": ").append(what).append(" ");
    for (std::size_t i = 0; i < shown.shown().size(); ++i) {
        line.append(i == 0 ? "" : ", ").append(shown.shown()[i]);
    }
    if (shown.not_shown() > 0) {
        line.append(", and ").append(std::to_string(shown.not_shown())).append(" more");
    }
    return line;
}

}  // namespace

std::vector<std::string> environment_changes(const std::vector<Variable>& before,
                                             const std::vector<Variable>& after)
{
    std::map<std::string_view, std::string_view> before_values;
    for (const Variable& variable : before) {
        // emplace keeps the value already there, so the first of two equal names is the one
        // compared.
        before_values.emplace(variable.name, variable.value);
    }
    std::map<std::string_view, std::string_view> after_values;
    std::vector<std::string_view> changed;
    std::vector<std::string_view> added;
    for (const Variable& variable : after) {
        after_values.emplace(variable.name, variable.value);
        const auto old = before_values.find(variable.name);
        if (old == before_values.end()) {
            added.push_back(variable.name);
        } else if (old->second != variable.value) {
            changed.push_back(variable.name);
        }
    }
    std::vector<std::string_view> removed;
    // This pass needs after_values complete, so it cannot be merged into the loop above.
    for (const Variable& variable : before) {
        if (!after_values.contains(variable.name)) {
            removed.push_back(variable.name);
        }
    }

    std::vector<std::string> lines;
    for (const auto& [what, names] :
         {std::pair{"changed", &changed}, {"added", &added}, {"removed", &removed}}) {
        if (!names->empty()) {
            lines.push_back(names_line(what, *names));
        }
    }
    // The lookups by name ignore order but comparing the vectors does not, so a difference that
    // named no variable is reported here.
    if (lines.empty() && before != after) {
        lines.push_back(part_line(ENV_OUTPUT_NAME, ": the same entries in another order"));
    }
    return lines;
}

}  // namespace tessolan
