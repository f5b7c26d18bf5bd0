#pragma once

// Flash images whose environment the board keeps as it really may: a copy of the redundant
// format at 0x60000 and a second one elsewhere, the single format, a block that fills its size,
// padding of 0x00 or 0xFF; and a plain model of which copy a boot loader boots, written apart
// from the tool's own code. Offsets are written out here as literals on purpose.

#include "test_bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan::testing {

// A block of the redundant format, `size` bytes: the CRC-32 of the data, `flag`, then the data:
// `entries` (each ended by NUL, as "a=1\0b=2\0"), one more NUL, and `padding` to the end; no
// closing NUL when the entries fill the data.
ByteVector redundant_copy(std::string_view entries, std::size_t size, std::uint8_t flag,
                          std::uint8_t padding = 0x00);
// The same in the single format: the CRC-32, then the data from the block's fifth byte.
ByteVector single_copy(std::string_view entries, std::size_t size, std::uint8_t padding = 0x00);
// A block of the redundant format whose checksum holds at every size from `first` up to `last`,
// as made for a board whose size nobody knew: forcing bytes before each further size keep the
// CRC-32 the stored one.
ByteVector copy_for_any_size(std::string_view entries, std::uint8_t flag, std::size_t last = 0x10000,
                             std::size_t first = 0x400);
// Four bytes that, appended to `data`, make its CRC-32 `target`.
ByteVector forcing_bytes(const ByteVector& data, std::uint32_t target);
// The same after data whose CRC-32 is `data_crc`.
ByteVector forcing_after(std::uint32_t data_crc, std::uint32_t target);
// `image` with `bytes` at `offset`.
ByteVector placed(ByteVector image, std::size_t offset, const ByteVector& bytes);

// The sample image with its environment block erased and each copy placed at its offset.
struct Placed {
    std::size_t offset;
    ByteVector copy;
};
ByteVector sample_with_copies(const std::vector<Placed>& copies);

// The board's copies at `first` (the block at 0x60000) and `second`, `size` bytes each, as a
// boot loader of the redundant format reads them: which is valid, and which it boots; nothing
// when neither is valid. `older` follows older SPI flash code, which keeps `first` only for
// flags (1, 0); else the current rule: the newer flag, 0x00 newer than 0xFF, equal keeps `first`.
bool copy_holds(const ByteVector& image, std::size_t offset, std::size_t size, std::size_t header = 5);
std::optional<std::size_t> model_boots(const ByteVector& image, std::size_t first, std::size_t second,
                                       std::size_t size, bool older);

// The entries of the data of a copy as the board reads them, up to its NUL pair.
std::vector<std::string> model_entries(const ByteVector& image, std::size_t data, std::size_t end);

// What a boot loader's import makes of the data from `data` up to `end`, written plainly after
// its rules: entries ended by NUL up to a NUL pair; blanks before a name skipped; an entry then
// beginning with "#" dropped; "name=" or a name alone removes it; a backslash in a value keeps the
// byte after it and is dropped; an empty name before a value fails the whole import (nothing).
std::optional<std::map<std::string, std::string>> model_import(const ByteVector& image, std::size_t data,
                                                               std::size_t end);

// "0x49FE86F7": the checksum stored little-endian at `offset`, as the packed line gives it.
std::string checksum_at(const ByteVector& bytes, std::size_t offset);

// The offsets at which two images of one length differ.
std::vector<std::size_t> differences(const ByteVector& before, const ByteVector& after);

}  // namespace tessolan::testing
