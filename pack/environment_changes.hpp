#pragma once

// What a new environment changes against spi.bin's, said before it is flashed.

#include "environment_text.hpp"

#include <string>
#include <vector>

namespace tessolan {

// The report lines naming what `packed` changes, adds and removes against `base` (spi.bin's
// entries), each only when it has names; when it has none, whether it holds the same entries in
// another order. `packed` differs from `base` and sets each name once. Entries without a name
// before their "=" are left out of the comparison.
std::vector<std::string> environment_changes(const Entries& base, const Entries& packed);

}  // namespace tessolan
