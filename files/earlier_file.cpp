#include "earlier_file.hpp"

#include <algorithm>
#include <utility>

namespace tessolan {

EarlierFile::EarlierFile(FileSystem& files, std::string_view name, std::unique_ptr<InputSource> source,
                         OutputRun run)
    : files_(files), name_(name), source_(std::move(source)), run_(run), identity_(source_->identity()),
      compared_(FILE_BUFFER_SIZE)
{
}

Status EarlierFile::compare(std::int64_t at, std::span<const std::uint8_t> bytes)
{
    for (std::size_t done = 0; !differs_ && done < bytes.size();) {
        const std::size_t wanted = std::min(compared_.size(), bytes.size() - done);
        const auto read =
            source_->read_at(at + static_cast<std::int64_t>(done), std::span(compared_.data(), wanted));
        if (!read.status.ok()) {
            return input_failure(name_, read.status.reason());
        }
        if (read.count == 0 ||
            !std::equal(compared_.begin(), compared_.begin() + static_cast<std::ptrdiff_t>(read.count),
                        bytes.begin() + static_cast<std::ptrdiff_t>(done))) {
            differs_ = true;
        }
        done += read.count;
    }
    return {};
}

namespace {

// More earlier .old files than anyone keeps by hand: past it the folder wants tidying, not a name.
constexpr unsigned MOST_NUMBERED = 9999;

}  // namespace

Status EarlierFile::keep_earlier_old(const std::string& old)
{
    auto previous = files_.open_earlier(old);
    if (!previous.status.ok()) {
        return input_failure(old, previous.status.reason());
    }
    if (!previous.handle || same_bytes(*previous.handle, *source_)) {
        return {};
    }
    previous.handle.reset();  // closed before it is renamed, which some hosts refuse for an open file
    for (unsigned number = 1; number <= MOST_NUMBERED; ++number) {
        const std::string numbered = old + "." + std::to_string(number);
        if (files_.entry_kind(numbered) == EntryKind::Absent) {
            if (run_ == OutputRun::Write) {
                if (Status moved = files_.move_aside(old, numbered); !moved.ok()) {
                    return moved;
                }
            }
            old_kept_as_ = numbered;
            return {};
        }
    }
    return Status::failure("no free name " + old + ".N up to " + std::to_string(MOST_NUMBERED));
}

Status EarlierFile::keep()
{
    const std::string old = name_ + std::string(EARLIER_SUFFIX);
    const EntryKind kind = files_.entry_kind(old);
    if (kind != EntryKind::Absent && kind != EntryKind::File) {
        return Status::failure(std::string(what_it_is(kind)));
    }
    // Created first, so that a .old the user protected is refused before anything moves.
    auto opened = files_.create_output(old);
    if (!opened.handle) {
        return opened.status;
    }
    if (kind == EntryKind::File) {
        if (Status kept = keep_earlier_old(old); !kept.ok()) {
            return kept;
        }
    }
    if (run_ == OutputRun::Check) {
        return {};  // the new file for the .old goes again, unwritten
    }
    // By a name where the host can, so that nothing is copied; the temporary file then goes.
    if (const auto linked = files_.keep_as(name_, old, *source_)) {
        return *linked;
    }
    if (Status narrowed = opened.handle->keep_permissions_of(*source_); !narrowed.ok()) {
        return narrowed;
    }
    const std::int64_t length = source_->length();
    const auto copied = opened.handle->copy_from(*source_, 0, length);
    if (!copied.read.ok() || (copied.write.ok() && copied.count < length)) {
        return input_failure(name_, copied.read.ok() ? "it ended early" : copied.read.reason());
    }
    if (!copied.write.ok()) {
        return copied.write;
    }
    return opened.handle->commit();
}

bool same_bytes(InputSource& one, InputSource& other)
{
    if (one.length() != other.length()) {
        return false;
    }
    std::vector<std::uint8_t> mine(FILE_BUFFER_SIZE);
    std::vector<std::uint8_t> theirs(FILE_BUFFER_SIZE);
    for (std::int64_t at = 0; at < one.length();) {
        const auto read = one.read_at(at, mine);
        if (read.count == 0) {
            return false;
        }
        for (std::size_t filled = 0; filled < read.count;) {
            const auto got = other.read_at(at + static_cast<std::int64_t>(filled),
                                           std::span(theirs).subspan(filled, read.count - filled));
            if (got.count == 0) {
                return false;
            }
            filled += got.count;
        }
        if (!std::equal(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(read.count),
                        theirs.begin())) {
            return false;
        }
        at += static_cast<std::int64_t>(read.count);
    }
    return true;
}

}  // namespace tessolan
