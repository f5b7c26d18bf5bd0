#pragma once

// How an environment's data is read, by the cut and the packer alike: entries, each ended by a
// NUL, up to the first NUL pair (a NUL right after the one that ended an entry) or the data's
// end. The data starts after the block's header, and ends where the board's environment ends.

#include "flash_layout.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessolan {

// Entries of an environment, each without its NUL.
using Entries = std::vector<std::span<const std::uint8_t>>;

struct EnvironmentEntries {
    Entries entries;  // views into the data
    // False when the data ends inside the last entry, before its NUL.
    bool last_ended = true;
    // Just past the NUL pair; nothing when the data holds none.
    std::optional<std::size_t> end;
};
EnvironmentEntries environment_entries(std::span<const std::uint8_t> data);
// The bytes `entries` take in an environment: each with its NUL, and the NUL that ends them.
std::int64_t entries_size(const Entries& entries);

}  // namespace tessolan
