/*
 * Numbers temporary names from one static counter, so a retry gets a new name.
 */
#include "temporary_name.hpp"

namespace tessolan {

std::string temporary_name(std::string_view name)
{
    static std::uint64_t counter = 0;
    return std::string(name) + ".tmp-" + std::to_string(process_id()) + "-" + std::to_string(counter++);
}

}  // namespace tessolan
