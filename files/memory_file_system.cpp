/*
 * Keeps a folder in memory as named entries, so the file layer can run without a disk and meet
 * failures on demand. Inputs read straight from an entry, while outputs gather bytes of their own
 * and replace the entry at commit(). Failures come from two places: the fault seam, asked before
 * an operation, and limits set on an entry, applied while it is read. The generation of an entry
 * stands in for a modification time, which is how a replaced file is noticed.
 */
#include "memory_file_system.hpp"

#include "file_faults.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace tessolan {

namespace {

// The failure the seam planned for this operation, with the host's text for its error.
std::optional<Status> planned_fault(FileOperation kind)
{
    const int error = injected_fault(kind);
    if (error == 0) {
        return std::nullopt;
    }
    return Status::failure(std::strerror(error));
}

// Holds a reference to the entry, not a copy: the entry must stay in `entries` while the input is
// open, and a commit under the same name changes what it reads.
class MemoryInput final : public InputSource {
public:
    MemoryInput(MemoryFileSystem& files, std::string name, const MemoryEntry& entry)
        : files_(files), name_(std::move(name)), entry_(entry)
    {
    }

    std::int64_t length() const override { return static_cast<std::int64_t>(entry_.bytes.size()); }
    std::optional<InputIdentity> identity() const override
    {
        return InputIdentity{0, 0, length(), static_cast<std::int64_t>(entry_.generation)};
    }

    Status flush_to_disk() override { return {}; }

    Read read_at(std::int64_t offset, std::span<std::uint8_t> into) override
    {
        if (auto fault = planned_fault(FileOperation::Read)) {
            return {0, std::move(*fault)};
        }
        std::int64_t end = std::min<std::int64_t>(offset + static_cast<std::int64_t>(into.size()), length());
        // With 100 bytes, a read of 20 at offset 90 ends at 100. If shrinks_to is 95 it gives 5
        // bytes, and a later read at 95 gives none with an ok status, although length() still says
        // 100: the input ended early.
        end = std::min(end, entry_.shrinks_to.value_or(end));
        if (entry_.unreadable_from && *entry_.unreadable_from < end) {
            // Bytes before the unreadable point are still given: with it at 92, a read at 90 gives
            // 2 bytes, and the next one, at 92, fails with EIO.
            if (*entry_.unreadable_from <= offset) {
                return {0, Status::failure(std::strerror(EIO))};
            }
            end = *entry_.unreadable_from;
        }
        if (end <= offset) {
            return {};
        }
        std::copy(entry_.bytes.begin() + offset, entry_.bytes.begin() + end, into.begin());
        // Counts only bytes handed out, added up by name over all inputs opened on it.
        files_.bytes_read[name_] += end - offset;
        return {static_cast<std::size_t>(end - offset), {}};
    }

private:
    MemoryFileSystem& files_;
    std::string name_;
    const MemoryEntry& entry_;
};

// Written bytes stay in pending_ until commit(), so an output dropped before then leaves the entry
// of its name as it was.
class MemoryOutput final : public OutputSink {
public:
    MemoryOutput(MemoryFileSystem& files, std::string name) : files_(files), name_(std::move(name)) {}

    Status write(std::span<const std::uint8_t> bytes) override
    {
        if (auto fault = planned_fault(FileOperation::Write)) {
            return std::move(*fault);
        }
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        return {};
    }

    Status commit() override
    {
        MemoryEntry& entry = files_.entries[name_];
        // The old generation is read before the assignment replaces the entry, so a file at 3
        // becomes 4. An input open on it then has a new identity even if the size is the same, and
        // InputReader::close() reports the change.
        entry = MemoryEntry{EntryKind::File, std::move(pending_), false, {}, {}, entry.generation + 1};
        return {};
    }
    Status keep_permissions_of(const InputSource& /*earlier*/) override { return {}; }

private:
    MemoryFileSystem& files_;
    std::string name_;
    std::vector<std::uint8_t> pending_;
};

}  // namespace

// Gives the bytes for direct editing, creating the entry if the name is new. Edits made this way
// do not raise the generation.
std::vector<std::uint8_t>& MemoryFileSystem::file(std::string_view name)
{
    auto at = entries.find(name);
    if (at == entries.end()) {
        at = entries.emplace(std::string(name), MemoryEntry{}).first;
    }
    return at->second.bytes;
}

bool MemoryFileSystem::holds_file(std::string_view name) const
{
    const auto at = entries.find(name);
    return at != entries.end() && at->second.kind == EntryKind::File;
}

Opened<InputSource> MemoryFileSystem::open_input_file(std::string_view name)
{
    if (auto fault = planned_fault(FileOperation::Open)) {
        return {nullptr, std::move(*fault)};
    }
    if (!holds_file(name)) {
        return {nullptr, Status::failure(std::strerror(ENOENT))};
    }
    return {std::make_unique<MemoryInput>(*this, std::string(name), entries.find(name)->second), {}};
}

EntryKind MemoryFileSystem::entry_kind(std::string_view name)
{
    const auto at = entries.find(name);
    return at == entries.end() ? EntryKind::Absent : at->second.kind;
}

std::vector<std::string> MemoryFileSystem::folder_names()
{
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries) {
        names.push_back(name);
    }
    return names;
}

// Nothing records that the lock is taken, so a second call succeeds as well. A planned fault gives
// a hold without a lock, and its error number is dropped.
FolderHold MemoryFileSystem::lock_folder()
{
    if (injected_fault(FileOperation::Lock) != 0) {
        return {nullptr, true, {}};
    }
    return {std::make_unique<FolderLock>(), false, {}};
}

// An absent name or an entry of another kind is passed over silently.
void MemoryFileSystem::remove_left(std::string_view name)
{
    if (const auto at = entries.find(name); at != entries.end() && at->second.kind == EntryKind::File) {
        entries.erase(at);
    }
}

Opened<OutputSink> MemoryFileSystem::create_output(std::string_view name)
{
    if (auto fault = planned_fault(FileOperation::Open)) {
        return {nullptr, std::move(*fault)};
    }
    return {std::make_unique<MemoryOutput>(*this, std::string(name)), {}};
}

Opened<InputSource> MemoryFileSystem::open_earlier(std::string_view name)
{
    const auto at = entries.find(name);
    // A missing name, a link or something other than a file gives no handle but an ok status:
    // there is no earlier file to use, which is not a failure.
    if (at == entries.end() || at->second.link || at->second.kind != EntryKind::File) {
        return {};
    }
    return open_input_file(name);
}

Status MemoryFileSystem::move_aside(std::string_view from, std::string_view to)
{
    const auto moved = entries.find(from);
    // Any kind of entry at `to` blocks the move, even `from` itself. When `from` is missing too,
    // ENOENT is the reason given.
    if (moved == entries.end() || entry_kind(to) != EntryKind::Absent) {
        return Status::failure(std::strerror(moved == entries.end() ? ENOENT : EEXIST));
    }
    entries.emplace(std::string(to), std::move(moved->second));
    entries.erase(moved);
    return {};
}

}  // namespace tessolan
