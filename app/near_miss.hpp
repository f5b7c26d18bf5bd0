#pragma once

// What a folder holds in place of a missing input, as the dump saved by a programmer's software
// often stands: "spi.bin.bin" where Windows hides an extension, "SPI.BIN", or a folder of the name.

#include "files/file_system.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan {

// The line that names what stands instead of `wanted` among `names` (the folder's), where
// `at_wanted` is what stands at `wanted` itself; nothing when no such entry is there.
std::optional<std::string> near_miss_line(std::string_view wanted, EntryKind at_wanted,
                                          const std::vector<std::string>& names);

// What both runs say when spi.bin is not there: "cannot find the spi.bin input file", then what
// stands in its place: a file the user named on the command line (`arguments`), which the tool
// does not read under another name; a link named spi.bin that leads nowhere; or the near miss in
// `files`' folder, if any.
std::vector<std::string> missing_input_lines(FileSystem& files,
                                             const std::vector<std::string_view>& arguments = {});

}  // namespace tessolan
