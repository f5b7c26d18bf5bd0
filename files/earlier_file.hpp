#pragma once

// The file an output replaces: compared with the output's bytes as they come, and kept as
// <name>.old when they differ, an earlier <name>.old of other bytes moved to <name>.old.N first.

#include "file_system.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan {

// An earlier file that an output replaces, when its bytes differ from the output's, is kept
// under its name with this added, itself replaced as any output is.
inline constexpr std::string_view EARLIER_SUFFIX = ".old";

// Whether two inputs hold the same bytes; a read that fails says they differ, so that whatever
// keeps a file on this answer keeps both.
bool same_bytes(InputSource& one, InputSource& other);

// Write replaces the output; Check makes every check a real run makes before it writes (the
// output's name, the folder's room for a new file, the .old names) and writes, moves and keeps
// nothing.
enum class OutputRun { Write, Check };

class EarlierFile {
public:
    // `source` is the file at `name`, as open_earlier gave it; it is read, never written.
    EarlierFile(FileSystem& files, std::string_view name, std::unique_ptr<InputSource> source, OutputRun run);

    // Compares `bytes`, the output's from offset `at`, with the file's own, until they differ; a
    // read that fails gives "cannot read <name>: <reason>".
    Status compare(std::int64_t at, std::span<const std::uint8_t> bytes);
    bool differs() const noexcept { return differs_; }
    // Still the file it was when opened, neither replaced nor rewritten.
    bool unchanged() const { return source_->identity() == identity_; }
    // It holds exactly the `length` bytes compared, unchanged.
    bool holds_all(std::int64_t length) const
    {
        return !differs_ && length == source_->length() && unchanged();
    }
    InputSource& source() noexcept { return *source_; }
    // Puts it on disk as it stands: an output of its very bytes leaves it so.
    Status flush() { return source_->flush_to_disk(); }
    // Keeps it as <name>.old (under Check, only every check of that). The reason of a failure is
    // the host's, or what stands at the name.
    Status keep();
    // Where an earlier <name>.old of other bytes went: <name>.old.N.
    const std::optional<std::string>& old_kept_as() const noexcept { return old_kept_as_; }

private:
    // Keeps an earlier <name>.old of other bytes than the file now kept under <name>.old.N, the
    // first N free from 1, before <name>.old is replaced.
    Status keep_earlier_old(const std::string& old);

    FileSystem& files_;
    std::string name_;
    std::unique_ptr<InputSource> source_;
    OutputRun run_;
    std::optional<InputIdentity> identity_;
    bool differs_ = false;
    std::vector<std::uint8_t> compared_;
    std::optional<std::string> old_kept_as_;
};

}  // namespace tessolan
