#pragma once

// What a new environment changes against spi.bin's, as the board reads both (board_import.hpp),
// said before it is flashed.

#include "board/environment_entries.hpp"

#include <string>
#include <vector>

namespace tessolan {

// The report lines naming the variables `packed` changes, adds and removes against `base` (the
// entries of the copy the board boots), each only when it has names; when it has none, that
// `packed` holds the same variables in another order. The board reads the two differently.
std::vector<std::string> environment_changes(const Entries& base, const Entries& packed);

}  // namespace tessolan
