#pragma once

// The boards whose environment both programs must follow, as a table: each image, what the cut
// writes and says of it, and what the packer says when bootdelay is edited (with parts changed
// beside it for some). Shared by the tests that run the built programs and those that check the
// result with the boot loader's own tools.

#include "scratch.hpp"

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tessolan::testing {

struct EnvironmentBoard {
    const char* name;
    // Made when a test asks for it, and shared by the test framework's copies of each row.
    LazyBytes image;
    std::size_t size;                    // of each copy
    std::size_t live;                    // where the copy env_uboot comes from starts
    std::size_t other;                   // where the second copy starts; 0 when there is none
    std::size_t header;                  // 5, or 4 in the single format
    std::string text;                    // env_uboot as the cut writes it
    std::vector<std::string> cut_notes;  // after " env_uboot created"
    std::string verdict;
    // Changes to the parts beside the edit of bootdelay; the offsets of spi.bin they change.
    std::function<void(const ScratchDir&)> change_parts;
    std::vector<std::size_t> parts_change;
    // What tessolan-pack says after its banner with bootdelay edited, "checksum ?" standing for the
    // new checksum; exit status 1 when the last line says spi-new.bin was not created.
    std::vector<std::string> pack_lines;
    friend void PrintTo(const EnvironmentBoard& value, std::ostream* out) { *out << value.name; }
};

const std::vector<EnvironmentBoard>& environment_boards();

// env_uboot with bootdelay's one-digit value made 7.
ByteVector with_bootdelay_edited(const ByteVector& text);
// `console` with every "checksum 0x12345678" made "checksum ?".
std::string without_checksums(const std::string& console);

}  // namespace tessolan::testing
