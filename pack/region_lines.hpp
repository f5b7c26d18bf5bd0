#pragma once

// The packer's words for what it found: each kind of finding is worded here, in one place, once
// the run is over.

#include "region.hpp"

#include "board/environment.hpp"

#include <string>
#include <vector>

namespace tessolan {

// The region's lines, against spi.bin's environment `board`: what is said first; then, where the
// region fails, its refusals (after what it brings, where a brought block refuses it); else the
// lines of its verdict and what follows them.
std::vector<std::string> region_lines(const Region& region, const BoardEnvironment& board);

// The line that says which environment of spi.bin the board boots.
std::string environment_verdict(const BoardEnvironment& board);

}  // namespace tessolan
