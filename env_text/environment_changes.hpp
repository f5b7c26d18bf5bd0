#pragma once

// What a new environment changes against spi.bin's, as the board reads both (board_import.hpp),
// said before it is flashed.

#include "board/board_import.hpp"

#include <string>
#include <vector>

namespace tessolan {

// The report lines naming the variables `after` changes, adds and removes against `before` (those
// the board imports from the copy it boots), each only when it has names; when it has none, that
// `after` holds the same variables in another order. The board reads the two differently.
std::vector<std::string> environment_changes(const std::vector<Variable>& before,
                                             const std::vector<Variable>& after);

}  // namespace tessolan
