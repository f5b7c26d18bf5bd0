#pragma once

// The packer: spi.bin's head and environment read, each part, and spi-new.bin assembled from the
// regions in one pass, with the loader image streamed rather than held.

#include "board/environment.hpp"
#include "files/file_system.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tessolan {

// Packs the parts in the current folder back into spi-new.bin, as long as spi.bin: each region
// from its part, or kept from spi.bin. spi-new.bin is created only when every region could be
// made and, for a new environment, the image as written shows every boot loader booting it;
// otherwise nothing appears under its name. The report holds every line the run says of it, from
// each region's to the one that says whether spi-new.bin was created.
struct Packed {
    std::vector<std::string> report;
    bool created = false;
};
Packed pack_image(FileSystem& files);

}  // namespace tessolan
