#pragma once

// Environment blocks as tests of the packer's environment region build them, and the checks of
// a text over one: as the parser reads it, and as the region packs it (refused or kept with its
// lines, or packed into exactly its entries).

#include "test_bytes.hpp"

#include "pack/environment_region.hpp"
#include "pack/region_lines.hpp"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan::testing {

Part part_of(const ByteVector& bytes);

// A block as the boot loader keeps it: checksum, flag byte, the entries, zeros up to `size`,
// then bytes that are not the environment (all 0xA5, as in a block used for something else).
ByteVector block_of(std::string_view entries, std::uint8_t flag = 0x01, std::size_t size = 0x10000);
// An image that holds `block` at 0x60000, with erased flash around it.
ByteVector image_with(const ByteVector& block);
// A region with its lines as the report words them.
struct WordedRegion : Region {
    std::vector<std::string> lines;
};
inline const std::vector<std::string>& region_lines(const WordedRegion& region) { return region.lines; }
// env_uboot packed over `block` at the size its checksum gives.
WordedRegion region_of(const ByteVector& block, const Part& text);

struct Text {
    const char* name;
    std::string text;
    std::string entries;  // the data the new block must hold; empty: the text fails, or keeps the
                          // block when the last line says it is unchanged
    std::vector<std::string> report;
    friend void PrintTo(const Text& value, std::ostream* out) { *out << value.name; }
};

// The line that closes a packed environment's report, for the block of 0x10000 bytes that holds
// `entries`.
std::string packed_line(const std::string& entries);
// `text` as env_uboot over `base`: refused or kept with the case's lines, or packed into the case's
// entries under the flag 0x07.
void expect_packed_or_refused(const ByteVector& base, const Text& text);
// `text` read by the environment text's own parser over `base`'s data, with the change lines of
// what it reads: the case's entries, its notes and changes in order, and each of its errors.
void expect_parsed(const ByteVector& base, const Text& text);

}  // namespace tessolan::testing
