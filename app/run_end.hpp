#pragma once

// What both runs share beside their steps: lines printed in a row, and the way a run ends.

#include "console.hpp"

#include "files/file_system.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan {

// The closing line of either run when it made everything it set out to.
inline constexpr std::string_view ALL_DONE = "all done, press any key to quit";

void print_lines(Console& console, const std::vector<std::string>& lines);

// Removes the temporary files of the outputs that runs which ended early left, where `hold` has
// the folder's lock: no run that could still want them is alive then.
void clear_left(FileSystem& files, const FolderHold& hold);

// Why a run cannot take the folder: " another run of tessolan or tessolan-pack is using this
// folder", or what stands at the lock's name; nothing where the run goes on.
std::optional<std::string> folder_refusal(const FolderHold& hold);

// Ends a run: ALL_DONE when it is `done`, `not_done` otherwise, then the wait for a key. Gives the
// exit status: 0 when done, 1 when not.
int end_run(Console& console, bool done, std::string_view not_done);

}  // namespace tessolan
