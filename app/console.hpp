#pragma once

#include <string_view>

namespace tessolan {

// The console a run talks to: its lines go out, one key comes in.
class Console {
public:
    virtual ~Console() = default;
    // Writes `text` and CR LF, on its way before the call returns. A write that fails is dropped.
    virtual void print_line(std::string_view text) = 0;
    // Returns after the user presses a key on the console, or at once when standard input is not
    // an interactive console, where no key press can arrive. The key is neither echoed nor used.
    virtual void wait_for_key() = 0;
};

// The process's own console: standard output, and the terminal or console on standard input.
Console& host_console();

}  // namespace tessolan
