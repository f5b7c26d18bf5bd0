/*
 * Makes temporary names and recognises them by shape alone, whichever process made them, so both
 * functions must keep to one format.
 */
#include "temporary_name.hpp"

#include <algorithm>

namespace tessolan {

std::string temporary_name(std::string_view name)
{
    // One count for all names, so a retry gets a new number.
    static std::uint64_t counter = 0;
    return std::string(name) + ".tmp-" + std::to_string(process_id()) + "-" + std::to_string(counter++);
}

bool temporary_of(std::string_view candidate, std::string_view name)
{
    const std::string start = std::string(name) + ".tmp-";
    if (!candidate.starts_with(start)) {
        return false;
    }
    const std::string_view numbers = candidate.substr(start.size());
    const std::size_t dash = numbers.find('-');
    const auto digits = [](std::string_view text) {
        return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    };
    // Split at the first dash, "12-3" passes, while "12", "-3" and "12-3-4" fail.
    return dash != std::string_view::npos && digits(numbers.substr(0, dash)) &&
           digits(numbers.substr(dash + 1));
}

}  // namespace tessolan
