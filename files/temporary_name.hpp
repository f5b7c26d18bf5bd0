#pragma once

// The names of files made beside an output before they take its name, and the one loop that
// looks for a free one: NAME.tmp-PID-N, with N counted for the whole run, so that neither two
// files of one run nor two runs in one folder meet.

#include "status.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessolan {

// So many names are tried before the folder is taken to be one where none can be made.
inline constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

// The host's number of this process (host_calls_*.cpp).
std::uint64_t process_id();

// The next temporary name beside `name`.
std::string temporary_name(std::string_view name);
// Whether `candidate` is a temporary name beside `name`, as temporary_name makes them.
bool temporary_of(std::string_view candidate, std::string_view name);

// Gives `make` temporary names beside `name` until one is made, and gives back that name. `make`
// answers a name with nothing where it is taken, else with its outcome, a failure ending the
// search; a failure's reason is the host's.
template <typename Make>
Status make_temporary(std::string_view name, std::string& made, Make make)
{
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        made = temporary_name(name);
        if (std::optional<Status> outcome = make(made)) {
            return *outcome;
        }
    }
    return Status::failure("no temporary file could be created");
}

}  // namespace tessolan
