#include "multi_line_entries.hpp"

#include <algorithm>
#include <set>

namespace tessolan {

namespace {

bool same_line(Bytes a, Bytes b, LineEnds ends)
{
    return ends == LineEnds::Windows ? std::ranges::equal(without_trailing_crs(a), without_trailing_crs(b))
                                     : std::ranges::equal(a, b);
}

}  // namespace

MultiLineEntries::MultiLineEntries(const Entries& entries)
{
    std::set<std::string, std::less<>> single_lines;
    for (const Bytes entry : entries) {
        const auto name = name_of(entry);
        const bool multi = std::find(entry.begin(), entry.end(), '\n') != entry.end() && name &&
                           !name->empty() && std::find(name->begin(), name->end(), '\n') == name->end();
        if (!multi) {
            single_lines.emplace(as_text(without_trailing_crs(entry)));
            continue;
        }
        MultiLineEntry lines{entry, {}, false};
        for (Lines split(entry, LineEnds::Unix); !split.empty();) {
            lines.lines.push_back(split.next().text);
        }
        if (entry.back() == '\n') {
            lines.lines.emplace_back();  // the value ends with a line feed: an empty last line
        }
        by_name_.try_emplace(std::string(as_text(*name)), entries_.size());
        entries_.push_back(std::move(lines));
    }
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        const auto& lines = entries_[index].lines;
        for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
            const std::string_view text = as_text(without_trailing_crs(*line));
            if (!text.empty() && !single_lines.contains(text)) {
                by_later_line_.try_emplace(std::string(text), index);
            }
        }
    }
}

MultiLineEntry* MultiLineEntries::named(Bytes name)
{
    const auto found = by_name_.find(as_text(name));
    return found == by_name_.end() ? nullptr : &entries_[found->second];
}

MultiLineEntry* MultiLineEntries::holding(Bytes line)
{
    const auto found = by_later_line_.find(as_text(without_trailing_crs(line)));
    return found == by_later_line_.end() ? nullptr : &entries_[found->second];
}

bool whole_copy(const MultiLineEntry& entry, const Line& first, Lines& after, LineEnds ends)
{
    if (!same_line(first.text, entry.lines.front(), ends)) {
        return false;
    }
    // Reads ahead on a copy: after a mismatch `after` has not moved, and the caller can still read
    // those lines one by one.
    Lines ahead = after;
    for (auto line = entry.lines.begin() + 1; line != entry.lines.end(); ++line) {
        if (ahead.empty() || !same_line(ahead.next().text, *line, ends)) {
            return false;
        }
    }
    after = ahead;
    return true;
}

}  // namespace tessolan
