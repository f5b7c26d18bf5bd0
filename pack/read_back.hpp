#pragma once

// The chip read back after flashing, compared with spi-new.bin and, where they differ, with
// spi.bin, so that the cause shows: bytes that still hold spi.bin's (nothing was written there),
// sectors that read all 0xFF (erased, not written), scattered bytes (a noisy read or write), and
// bytes outside the sectors the pack changed (a bad read-back, or an erase that spilled over).

#include "board/differing.hpp"
#include "files/file_system.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan {

// The kinds of difference a read-back shows, each where spi-new.bin's sectors lie.
enum ReadBackFault : std::size_t { NOT_WRITTEN, ERASED, SCATTERED, OUTSIDE_THE_CHANGE, READ_BACK_FAULTS };

struct ReadBack {
    Status status;  // the read-back, spi-new.bin or spi.bin could not be read: nothing compared
    std::int64_t length = 0;
    std::int64_t expected = 0;                       // spi-new.bin's length
    std::array<Differing, READ_BACK_FAULTS> faults;  // over the bytes all three hold
    bool same() const noexcept
    {
        return status.ok() && length == expected &&
               std::ranges::all_of(faults, [](const Differing& fault) { return fault.count == 0; });
    }
};

// Reads the file `name` (the user's, through a link too), spi-new.bin and spi.bin in the current
// folder side by side, a sector at a time, with memory that does not grow with them.
ReadBack compare_read_back(FileSystem& files, std::string_view name);

// A line for the comparison as a whole, or one for the length and one for each kind of fault.
std::vector<std::string> read_back_lines(std::string_view name, const ReadBack& read_back);

}  // namespace tessolan
