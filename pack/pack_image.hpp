#pragma once

// The packer's reads and its one write: spi.bin's head and its environment, each part, and
// spi-new.bin assembled from the regions, with the loader image streamed rather than held.

#include "region.hpp"

#include "board/environment.hpp"
#include "board/file_names.hpp"
#include "board/flash_layout.hpp"

#include "files/file_access.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tessolan {

// spi.bin as the packer holds it: every byte before the loader image, the image's length, and
// the environment the board boots from it.
struct Base {
    ByteVector head;
    std::int64_t length = 0;
    BoardEnvironment board;
    std::span<const std::uint8_t> environment_block() const
    {
        return std::span(head).subspan(ENV_BLOCK_OFFSET, ENV_BLOCK_SIZE);
    }
};
struct BaseRead {
    Base base;
    Status status;  // a failure when spi.bin cannot be read or ends before the loader image
};
BaseRead read_base(FileSystem& files);

// The three regions of spi-new.bin as made from their parts and `base`, the line on spi.bin's
// environment, and whether spi-new.bin was written: only when no region failed, and when a new
// environment is packed, only once the image as written shows the board booting it. Nothing
// appears under PACKED_IMAGE_NAME unless `written` is a success; `written` also says whether an
// earlier spi-new.bin of other bytes was kept as spi-new.bin.old.
struct PackedImage {
    Region boot_loader;
    Region environment;
    Region loader;
    std::string verdict;
    Closed written;
};
PackedImage pack_image(FileSystem& files, const Base& base);

}  // namespace tessolan
