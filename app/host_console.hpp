#pragma once

#include "console.hpp"

namespace tessolan {

// The process's own console, as host_console() (host_console.cpp) gives it. Each platform's
// console file defines its two operations.
class HostConsole final : public Console {
public:
    void print_line(std::string_view text) override;
    void wait_for_key() override;
};

}  // namespace tessolan
