#pragma once

// Files held in memory, for the tests and the fuzzer: the extractions and the packer run over
// synthetic images. Each open, read, write and lock asks the fault seam (file_faults.hpp) first,
// as the host's calls do, so a test plans a fault here as it would on disk. Never linked into the
// programs.

#include "file_system.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessolan {

// What stands at a name.
struct MemoryEntry {
    EntryKind kind = EntryKind::File;
    std::vector<std::uint8_t> bytes;  // a file's
    // A link to a file of these bytes: an output replaces the name without reading it.
    bool link = false;
    // A file whose bytes from this offset on cannot be read (a bad block): a read that reaches it
    // fails with EIO.
    std::optional<std::int64_t> unreadable_from;
    // A file that holds only so many bytes by the time they are read, fewer than its length at open.
    std::optional<std::int64_t> shrinks_to;
    // Counts the times the file was replaced or rewritten in place, for its identity.
    std::uint64_t generation = 0;
    friend bool operator==(const MemoryEntry&, const MemoryEntry&) = default;
};

class MemoryFileSystem : public FileSystem {
public:
    explicit MemoryFileSystem(std::string_view pinned) : FileSystem(pinned) {}

    // Every entry by name.
    std::map<std::string, MemoryEntry, std::less<>> entries;
    // The bytes of the file at `name`, which is made an empty file where nothing is.
    std::vector<std::uint8_t>& file(std::string_view name);
    // Whether a file (or a link to one) stands at `name`.
    bool holds_file(std::string_view name) const;
    // The bytes read from each file, as a run's reads give them.
    std::map<std::string, std::int64_t, std::less<>> bytes_read;

    bool file_present(std::string_view name) override { return holds_file(name); }
    EntryKind entry_kind(std::string_view name) override;
    std::vector<std::string> folder_names() override;
    FolderHold lock_folder() override;
    Opened<OutputSink> create_output(std::string_view name) override;
    void remove_left(std::string_view name) override;
    // Memory holds any file.
    Status room_for(std::int64_t /*length*/) override { return {}; }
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
