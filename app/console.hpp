#pragma once

#include <string_view>

namespace tessolan {

// Writes `text` and CR LF to standard output, on its way before the call returns. A write that
// fails is dropped.
void print_line(std::string_view text);

// Returns after the user presses a key on the console, or at once when standard input is not
// an interactive console, where no key press can arrive. The key is neither echoed nor used.
void wait_for_key();

}  // namespace tessolan
