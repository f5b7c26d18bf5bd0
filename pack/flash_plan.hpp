#pragma once

// What of spi-new.bin must be written to the chip: the runs of 4 KiB sectors that hold a byte
// that differs from spi.bin (the smallest erase every SPI NOR chip offers), the same rounded out
// to 64 KiB blocks for programmers that erase only those, and a flashrom layout of the sectors.

#include "board/differing.hpp"

#include <string>
#include <vector>

namespace tessolan {

// " spi-new.bin: write 0x60000 to 0x60FFF, 1 sector of 4 KiB" and the line of the same in 64 KiB
// blocks; none where no byte differs.
std::vector<std::string> flash_lines(const Differing& differing);

// A flashrom layout of the sectors: "00060000:00060fff changed1", a line for each run.
std::string flashrom_layout(const Differing& differing);

}  // namespace tessolan
