#pragma once

// Files held in memory, for the tests and the fuzzer: the extractions and the packer run over
// synthetic images, with faults on request. Never linked into the programs.

#include "file_system.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessolan {

class MemoryFileSystem : public FileSystem {
public:
    // The run is pinned to the input `pinned`, the image, which the faults below hit alone.
    explicit MemoryFileSystem(std::string_view pinned) : FileSystem(pinned) {}

    // Every file by name.
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;

    // Faults: the image cannot be opened; a read that reaches this offset fails; the image holds
    // fewer bytes than the length it had when it was opened; outputs take no more than so many bytes.
    bool image_unopenable = false;
    std::optional<std::int64_t> read_error_at;
    std::optional<std::int64_t> image_shrinks_to;
    std::optional<std::size_t> output_capacity;
    // Another run holds the folder.
    bool folder_busy = false;

    // Counts the times the image was replaced or rewritten, for its identity.
    std::uint64_t image_generation = 0;
    // The bytes read from each file, as a run's reads give them.
    std::map<std::string, std::int64_t, std::less<>> bytes_read;

    // What stands at a name that holds no file: a folder, a dangling link, a device.
    std::map<std::string, EntryKind, std::less<>> other_entries;
    // The names of `files` that are links to them: an output replaces such a name without reading it.
    std::set<std::string, std::less<>> links;

    bool file_present(std::string_view name) override { return files.find(name) != files.end(); }
    EntryKind entry_kind(std::string_view name) override;
    std::vector<std::string> folder_names() override;
    FolderHold lock_folder() override
    {
        return folder_busy ? FolderHold{nullptr, true} : FolderHold{std::make_unique<FolderLock>(), false};
    }
    Opened<OutputSink> create_output(std::string_view name) override;
    Opened<InputSource> open_earlier(std::string_view name) override;
    Status move_aside(std::string_view from, std::string_view to) override;
    // Memory has no second names: the earlier file is copied.
    std::optional<Status> keep_as(std::string_view /*name*/, std::string_view /*kept*/,
                                  const InputSource& /*earlier*/) override
    {
        return std::nullopt;
    }

protected:
    Opened<InputSource> open_input_file(std::string_view name) override;
};

}  // namespace tessolan
