#pragma once

// The names by which a test tells the test-only build of the tool where to stop.

#include "files/file_faults.hpp"

#include <array>
#include <string_view>

namespace tessolan::testing {

inline constexpr std::array<std::string_view, FILE_OPERATION_KINDS> FILE_OPERATION_NAMES = {
    "open", "read", "write", "sync", "close", "move", "sync-folder", "inspect", "adjust", "lock"};

}  // namespace tessolan::testing
