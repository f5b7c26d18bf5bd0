#pragma once

// A new output on POSIX: a file beside it, unnamed where the system allows, renamed over the
// output's name once it is complete on disk.

#include "file_system.hpp"

#include <string>

namespace tessolan {

// The new file for the output `name`; a failure's reason is the host's, and nothing is left.
Opened<OutputSink> create_posix_output(const std::string& name);

}  // namespace tessolan
