#pragma once

// Files held in memory, so the extractions can be run over synthetic images, with faults on
// request.

#include "board/environment.hpp"
#include "board/file_names.hpp"
#include "files/file_system.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessolan::testing {

using Bytes = std::vector<std::uint8_t>;

class MemoryFileSystem final : public FileSystem {
public:
    MemoryFileSystem() : FileSystem(IMAGE_NAME) {}

    // Every file by name; "spi.bin" is the image.
    std::map<std::string, Bytes, std::less<>> files;

    // Faults: the image cannot be opened; a read that reaches this offset fails; the image holds
    // fewer bytes than the length it had when it was opened; outputs take no more than so many bytes.
    bool image_unopenable = false;
    std::optional<std::int64_t> read_error_at;
    std::optional<std::int64_t> image_shrinks_to;
    std::optional<std::size_t> output_capacity;

    // Counts the times the image was replaced or rewritten, for its identity.
    std::uint64_t image_generation = 0;

    // What stands at a name that holds no file: a folder, a dangling link, a device.
    std::map<std::string, EntryKind, std::less<>> other_entries;

    bool file_present(std::string_view name) override { return files.find(name) != files.end(); }
    EntryKind entry_kind(std::string_view name) override;
    Opened<OutputSink> create_output(std::string_view name) override;

protected:
    Opened<ImageSource> open_input_file(std::string_view name) override;
};

// An image of `size` bytes of `fill`, with `bytes` placed at `offset`.
Bytes image_of(std::size_t size, std::uint8_t fill, std::size_t offset = 0, const Bytes& bytes = {});
Bytes bytes_of(std::string_view text);
// Reads `image` (which must outlive it) as the environment's search reads an image.
ReadAt reader_of(const Bytes& image);
// The environment the board boots from `image`.
BoardEnvironment board_of(const Bytes& image);

}  // namespace tessolan::testing
