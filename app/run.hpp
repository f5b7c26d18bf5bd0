#pragma once

#include "console.hpp"
#include "files/file_system.hpp"

#include <string_view>
#include <vector>

namespace tessolan {

// The whole run over `files`, talking on `console`: the banner, the check for "spi.bin", the
// three extractions with a report line each, the closing line and the key wait. The command
// line's `arguments` change nothing, but where spi.bin is missing a file they name is said. Returns
// the exit status: 0 when every output was created, 1 when the input is missing or an output was
// not.
int run(FileSystem& files, Console& console, const std::vector<std::string_view>& arguments = {});

}  // namespace tessolan
