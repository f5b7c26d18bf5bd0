#pragma once

#include "files/status.hpp"

#include <string>
#include <vector>

namespace tessolan {

// What an extraction gives back: its outcome, and lines about what it found, which follow its
// report line when the output was created.
struct Extracted {
    Status status;
    std::vector<std::string> notes;
};

}  // namespace tessolan
