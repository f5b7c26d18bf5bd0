/*
 * Looks for what stands in place of a missing input and words it as a hint under the error.
 * missing_input_lines tries the causes in order and adds at most one line: a file named on the
 * command line, a dangling link, then whatever near_miss_line finds. That one goes through the
 * folder's names and falls back on a folder standing at the wanted name.
 */
#include "near_miss.hpp"

#include "board/file_names.hpp"
#include "board/report.hpp"

#include <algorithm>
#include <utility>

namespace tessolan {

namespace {

// Lines stay short: a folder of many such names is shown by its first few.
constexpr std::size_t MOST_NAMED = 3;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_but_case(std::string_view a, std::string_view b)
{
    // The exact name is excluded, so the wanted name is not listed as its own near miss.
    return a != b && std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<std::string> near_miss_line(std::string_view wanted, EntryKind at_wanted,
                                          const std::vector<std::string>& names)
{
    // The added dot lets "spi.bin.bin" match and keeps "spi.bin2" out.
    const std::string extended = std::string(wanted) + ".";
    std::vector<std::string> found;
    for (const std::string& name : names) {
        if (name.starts_with(extended) || same_but_case(name, wanted)) {
            found.push_back(name);
        }
    }
    // Sorted before the cut, so the names shown do not depend on the order the folder gives them
    // in.
    std::ranges::sort(found);
    if (!found.empty()) {
        // Five names found give more = 2: three stay, and "2 more names" follows them as a fourth
        // entry.
        const std::size_t more = found.size() > MOST_NAMED ? found.size() - MOST_NAMED : 0;
        found.resize(found.size() - more);
        if (more > 0) {
            found.push_back(std::to_string(more) + " more names");
        }
        return " this folder holds " + listed(found) + "; rename the dump to " + std::string(wanted) +
               " (Windows may hide an extension such as .bin)";
    }
    if (at_wanted == EntryKind::Directory) {
        return part_line(wanted, " in this folder is a folder, not a file");
    }
    return std::nullopt;
}

std::vector<std::string> missing_input_lines(FileSystem& files,
                                             const std::vector<std::string_view>& arguments)
{
    std::vector<std::string> lines = {"cannot find the spi.bin input file"};
    const auto named = std::ranges::find_if(
        arguments, [&](std::string_view argument) { return files.entry_kind(argument) == EntryKind::File; });
    const EntryKind at_image = files.entry_kind(IMAGE_NAME);
    if (named != arguments.end()) {
        lines.push_back(" rename " + std::string(*named) + " to spi.bin: the tool reads no other name");
    } else if (at_image == EntryKind::DanglingLink) {
        lines.push_back(part_line(IMAGE_NAME, " in this folder is a link that leads nowhere"));
    } else if (auto instead = near_miss_line(IMAGE_NAME, at_image, files.folder_names())) {
        lines.push_back(std::move(*instead));
    }
    return lines;
}

}  // namespace tessolan
