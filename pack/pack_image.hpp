#pragma once

// The packer's reads and its one write: spi.bin's head, each part, and spi-new.bin assembled
// from the regions, with the loader image streamed rather than held.

#include "environment_region.hpp"
#include "region.hpp"

#include "extract/flash_layout.hpp"

#include "files/file_system.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace tessolan {

inline constexpr std::string_view PACKED_IMAGE_NAME = "spi-new.bin";

// spi.bin as the packer holds it: every byte before the loader image, and the image's length.
struct Base {
    ByteVector head;
    std::int64_t length = 0;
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

// The part `name` as it stands: what is at its name, its length, and its bytes when it is a file
// of at most `room` bytes (a longer one is not read).
struct PartRead {
    Part part;
    Status status;  // a failure when the file cannot be read
};
PartRead read_part(FileSystem& files, std::string_view name, std::int64_t room);

// The boot loader's and the environment's regions, from their parts and `base`, the environment
// at the size its checksum gives; a part that cannot be read is a failed region.
Region pack_boot_loader(FileSystem& files, const Base& base);
Region pack_environment(FileSystem& files, const Base& base, EnvironmentSize size);

// spi-new.bin, written when neither `boot_loader` nor `environment` failed: each region as made
// or as in spi.bin. The loader's region is decided from w-load.bin in the same pass that writes
// it, reading the part and spi.bin's tail once each; it is decided even when nothing is written.
// Nothing appears under PACKED_IMAGE_NAME unless `written` is a success.
struct PackedImage {
    Region loader;
    Status written;  // a failure, or success only when spi-new.bin was created
};
PackedImage write_packed_image(FileSystem& files, const Base& base, const Region& boot_loader,
                               const Region& environment);

}  // namespace tessolan
