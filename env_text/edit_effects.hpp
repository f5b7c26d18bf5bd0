#pragma once

// What an edit does to the board beyond its values, where that may lock the user out or take the
// board's identity away: the wait for a key, the boot command, the kernel's console and the
// console's speed, the console's devices, and the addresses a board is given once. Said after
// the lines of what changed; an edit that leaves these as they were says nothing.

#include "board/board_import.hpp"

#include <string>
#include <vector>

namespace tessolan {

// A line for each such effect of `after` against `before` (the variables the board imports).
std::vector<std::string> edit_effects(const std::vector<Variable>& before,
                                      const std::vector<Variable>& after);

}  // namespace tessolan
