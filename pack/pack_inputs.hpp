#pragma once

// Everything the packer reads before it plans: what spi.bin's read shows of itself and what
// further reads of the chip say of it, spi.bin's front and the environment the board boots from
// it, each part's kind and length (and its bytes in the front), env_uboot's text and its entries,
// the .old files beside the parts, and whether an earlier spi-new.bin stands in the folder. Only
// the scan reads more: the rest of spi.bin and of the loader image's part, from the readers kept
// here.

#include "region.hpp"

#include "board/environment.hpp"
#include "env_text/environment_text.hpp"
#include "extract/image_read.hpp"
#include "files/file_access.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace tessolan {

// A part as read. Bytes: env_uboot's whole text; a binary part's bytes that lie in the image's
// front, read only where its region has room for the part.
struct PartInput {
    PartInput() = default;
    PartInput(std::string_view part, std::int64_t at, std::int64_t holds) : name(part), start(at), room(holds)
    {
    }
    std::string_view name;
    std::int64_t start = 0;  // the part's place in the image: its region's start
    std::int64_t room = 0;   // how many bytes its region holds
    Part part;
    Status status;  // a failure to open or read it
    // A binary part open past its bytes in the front, when it reaches further.
    std::unique_ptr<InputReader> rest;
    // <name>.old stands beside it and holds other bytes: an edit a second cut kept.
    bool other_old = false;
};

// The parts in the image's order.
enum PartIndex : std::size_t { BOOT_LOADER_PART, ENVIRONMENT_PART, LOADER_PART, PART_COUNT };

struct PackInputs {
    // spi.bin, open past its front for the scan.
    std::unique_ptr<InputReader> image;
    std::int64_t length = 0;
    ByteVector front;                    // spi.bin's bytes up to COPY_SEARCH_END
    std::optional<ChecksumTable> table;  // of the front's search range
    BoardEnvironment board;
    std::array<PartInput, PART_COUNT> parts;
    // env_uboot's entries as the parser reads its text against the board's, where it was read.
    ParsedText parsed;
    bool earlier_output = false;  // a file stands at spi-new.bin
    ImageRead read;               // what spi.bin's read and the further reads beside it show
};

// Reads the inputs in the current folder into `inputs`. The failure is spi.bin's (it cannot be
// read, or ends before its loader image), and no part is read then; a part's failure is its own.
Status read_pack_inputs(FileSystem& files, PackInputs& inputs);

}  // namespace tessolan
