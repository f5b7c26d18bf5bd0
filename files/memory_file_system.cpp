#include "memory_file_system.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace tessolan {

namespace {

class MemoryInput final : public InputSource {
public:
    // The faults of `files` hit the pinned input alone.
    MemoryInput(MemoryFileSystem& files, std::string name, const std::vector<std::uint8_t>& bytes,
                bool pinned)
        : files_(files), name_(std::move(name)), bytes_(bytes), pinned_(pinned)
    {
    }

    std::int64_t length() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::optional<InputIdentity> identity() const override
    {
        return InputIdentity{0, 0, length(),
                             pinned_ ? static_cast<std::int64_t>(files_.image_generation) : 0};
    }

    Status flush_to_disk() override { return {}; }

    Read read_at(std::int64_t offset, std::span<std::uint8_t> into) override
    {
        std::int64_t end = std::min<std::int64_t>(offset + static_cast<std::int64_t>(into.size()), length());
        if (files_.image_shrinks_to && pinned_) {
            end = std::min(end, *files_.image_shrinks_to);
        }
        if (files_.read_error_at && pinned_ && *files_.read_error_at < end) {
            if (*files_.read_error_at <= offset) {
                return {0, Status::failure("Input/output error")};
            }
            end = *files_.read_error_at;
        }
        if (end <= offset) {
            return {};
        }
        std::copy(bytes_.begin() + offset, bytes_.begin() + end, into.begin());
        files_.bytes_read[name_] += end - offset;
        return {static_cast<std::size_t>(end - offset), {}};
    }

private:
    MemoryFileSystem& files_;
    std::string name_;
    const std::vector<std::uint8_t>& bytes_;
    bool pinned_;
};

class MemoryOutput final : public OutputSink {
public:
    MemoryOutput(MemoryFileSystem& files, std::string name) : files_(files), name_(std::move(name)) {}

    Status write(std::span<const std::uint8_t> bytes) override
    {
        const std::size_t room = files_.output_capacity.value_or(SIZE_MAX) - pending_.size();
        pending_.insert(pending_.end(), bytes.begin(),
                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
        return bytes.size() <= room ? Status() : Status::failure("No space left on device");
    }

    Status commit() override
    {
        files_.files[name_] = std::move(pending_);
        files_.links.erase(name_);
        return {};
    }
    Status keep_permissions_of(const InputSource& /*earlier*/) override { return {}; }

private:
    MemoryFileSystem& files_;
    std::string name_;
    std::vector<std::uint8_t> pending_;
};

}  // namespace

Opened<InputSource> MemoryFileSystem::open_input_file(std::string_view name)
{
    const auto input = files.find(name);
    if (input == files.end() || (image_unopenable && pins(name))) {
        return {nullptr, Status::failure("No such file or directory")};
    }
    return {std::make_unique<MemoryInput>(*this, std::string(name), input->second, pins(name)), {}};
}

EntryKind MemoryFileSystem::entry_kind(std::string_view name)
{
    if (files.find(name) != files.end()) {
        return EntryKind::File;
    }
    const auto other = other_entries.find(name);
    return other == other_entries.end() ? EntryKind::Absent : other->second;
}

std::vector<std::string> MemoryFileSystem::folder_names()
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        names.push_back(name);
    }
    for (const auto& [name, kind] : other_entries) {
        names.push_back(name);
    }
    return names;
}

Opened<OutputSink> MemoryFileSystem::create_output(std::string_view name)
{
    return {std::make_unique<MemoryOutput>(*this, std::string(name)), {}};
}

Opened<InputSource> MemoryFileSystem::open_earlier(std::string_view name)
{
    if (links.contains(name) || !files.contains(name)) {
        return {};
    }
    return open_input_file(name);
}

Status MemoryFileSystem::move_aside(std::string_view from, std::string_view to)
{
    const auto moved = files.find(from);
    if (moved == files.end() || entry_kind(to) != EntryKind::Absent) {
        return Status::failure(moved == files.end() ? "No such file or directory" : "File exists");
    }
    files.emplace(std::string(to), std::move(moved->second));
    files.erase(moved);
    return {};
}

}  // namespace tessolan
