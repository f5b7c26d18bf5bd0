#pragma once

// A new output on Windows: a file beside it, deleted however the tool ends unless it has been
// renamed over the output's name, complete on disk.

#include "file_system.hpp"

#include <string>

namespace tessolan {

// The new file for the output `name`; a failure's reason is the host's, and nothing is left.
Opened<OutputSink> create_windows_output(const std::string& name);

}  // namespace tessolan
