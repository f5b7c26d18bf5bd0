#pragma once

// The packer: spi.bin's front and environment read, each part planned, the new image's front
// made in memory and checked for the environment the board boots from it, and then spi-new.bin
// written in one pass, with the loader image streamed rather than held.

#include "board/differing.hpp"
#include "files/file_system.hpp"

#include <string>
#include <vector>

namespace tessolan {

// Write makes spi-new.bin; Check plans, checks and reports as a run that writes would, and
// creates or changes no file.
enum class PackMode { Write, Check };

// Packs the parts in the current folder back into spi-new.bin, as long as spi.bin: each region
// from its part, or kept from spi.bin. spi-new.bin is created only when every region could be
// made and the image as planned shows every boot loader booting the environment it should: the
// packed one, or the one the board booted from spi.bin; otherwise nothing appears under its name.
// The report holds every line the run says of it, from each region's to the one that says
// whether spi-new.bin was created (or, under Check, would be).
struct Packed {
    std::vector<std::string> report;
    bool created = false;     // under Check: would be
    std::string not_created;  // why not, as the report says it
    Differing differing;      // of spi-new.bin against spi.bin, where it was created
};
Packed pack_image(FileSystem& files, PackMode mode);

}  // namespace tessolan
