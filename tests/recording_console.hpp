#pragma once

// A console in memory, for runs driven inside a test: it keeps every line and counts the waits.

#include "app/console.hpp"

#include <string>
#include <vector>

namespace tessolan::testing {

class RecordingConsole final : public Console {
public:
    std::vector<std::string> lines;
    int waits = 0;

    void print_line(std::string_view text) override { lines.emplace_back(text); }
    void wait_for_key() override { ++waits; }
};

}  // namespace tessolan::testing
