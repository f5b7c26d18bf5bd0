#pragma once

// What both runs share beside their steps: one frame (the banner, the missing input, the folder's
// lock, the end), lines printed in a row, and the way a run ends.

#include "console.hpp"

#include "files/file_system.hpp"

#include <functional>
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

// How one program's run stands in the frame both share.
struct RunFrame {
    std::vector<std::string> banner;
    // The closing line of a run that did not start: spi.bin missing, or the folder taken.
    std::string_view not_started;
    // The closing line of a run whose body did not do everything.
    std::string_view not_done;
};

// A whole run: the banner; where spi.bin is missing, what stands near its name (the command
// line's `arguments` among it); else the folder's lock and, holding it, `body`, which prints its
// own lines and gives whether it did everything; then the closing line and the key wait, with the
// lock let go. Gives the exit status: 0 when done, 1 when not.
int framed_run(FileSystem& files, Console& console, const RunFrame& frame,
               const std::vector<std::string_view>& arguments,
               const std::function<bool(const FolderHold&)>& body);

}  // namespace tessolan
