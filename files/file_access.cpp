#include "file_access.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace tessolan {

InputReader::InputReader(FileSystem& files, std::string_view name, std::int64_t offset)
    : name_(name), buffer_(FILE_BUFFER_SIZE), next_(buffer_.data()), limit_(buffer_.data()),
      limit_offset_(offset)
{
    auto opened = files.open_input(name);
    if (!opened.handle) {
        status_ = std::move(opened.status);
        return;
    }
    source_ = std::move(opened.handle);
    opened_as_ = source_->identity();
    length_ = source_->length();
}

void InputReader::close()
{
    if (source_ && status_.ok() && source_->identity() != opened_as_) {
        status_ = changed_during_run(name_);
    }
    source_.reset();
}

bool InputReader::refill()
{
    const std::int64_t offset = limit_offset_;
    if (!source_ || offset >= length_) {
        return false;
    }
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(length_ - offset, FILE_BUFFER_SIZE));
    auto read = source_->read_at(offset, std::span(buffer_.data(), wanted));
    if (read.count == 0) {
        end_early(read.status);
        return false;
    }
    next_ = buffer_.data();
    limit_ = next_ + read.count;
    limit_offset_ = offset + static_cast<std::int64_t>(read.count);
    return true;
}

void InputReader::end_early(const Status& read_status)
{
    status_ = input_failure(name_, read_status.ok() ? "it ended early" : read_status.reason());
    length_ = limit_offset_;
    next_ = limit_ = buffer_.data();
}

namespace {

// What a check writes into: nothing, and every byte taken.
class CheckedSink final : public OutputSink {
public:
    Status write(std::span<const std::uint8_t> /*bytes*/) override { return {}; }
    Status commit() override { return {}; }
    Status keep_permissions_of(const InputSource& /*earlier*/) override { return {}; }
};

}  // namespace

OutputWriter::OutputWriter(FileSystem& files, std::string_view name, OutputRun run)
    : files_(files), name_(name), run_(run), buffer_(FILE_BUFFER_SIZE), next_(buffer_.data())
{
    auto opened = files.create_output(name);
    sink_ = std::move(opened.handle);
    if (sink_ && run_ == OutputRun::Check) {
        sink_ = std::make_unique<CheckedSink>();  // the new file was made, and goes again
    }
    // A link at the name is replaced as it stands: what it leads to is not read.
    auto earlier = files.open_earlier(name);
    if (!sink_ && !earlier.handle) {
        status_ = std::move(opened.status);
        return;
    }
    if (!earlier.status.ok()) {
        fail(cannot_keep(input_failure(name, earlier.status.reason()).reason()));
        return;
    }
    refused_ = std::move(opened.status);
    if (!earlier.handle) {
        return;
    }
    earlier_ = std::move(earlier.handle);
    earlier_identity_ = earlier_->identity();
    compared_.resize(FILE_BUFFER_SIZE);
}

Status OutputWriter::cannot_keep(std::string_view reason) const
{
    return Status::failure("cannot keep the earlier " + name_ + " as " + name_ + std::string(EARLIER_SUFFIX) +
                           ": " + std::string(reason));
}

void OutputWriter::pass(std::span<const std::uint8_t> bytes)
{
    const bool was_comparing = comparing();
    for (std::size_t done = 0; comparing() && done < bytes.size();) {
        const std::size_t wanted = std::min(compared_.size(), bytes.size() - done);
        const std::int64_t at = written_ + static_cast<std::int64_t>(done);
        const auto read = earlier_->read_at(at, std::span(compared_.data(), wanted));
        if (!read.status.ok()) {
            // What cannot be read cannot be kept, and must not be replaced.
            fail(cannot_keep(input_failure(name_, read.status.reason()).reason()));
            return;
        }
        if (read.count == 0 ||
            !std::equal(compared_.begin(), compared_.begin() + static_cast<std::ptrdiff_t>(read.count),
                        bytes.begin() + static_cast<std::ptrdiff_t>(done))) {
            differs_ = true;
        }
        done += read.count;
    }
    if (was_comparing && !differs_) {
        written_ += static_cast<std::int64_t>(bytes.size());  // the earlier file's own bytes: none written
        return;
    }
    if (was_comparing && !write_same_start()) {
        return;
    }
    written_ += static_cast<std::int64_t>(bytes.size());
    status_ = sink_->write(bytes);
}

bool OutputWriter::write_same_start()
{
    if (!sink_) {
        fail(refused_);
        return false;
    }
    if (written_ == 0) {
        return true;
    }
    // The bytes compared are the earlier file's only while it is the file it was.
    if (earlier_->identity() != earlier_identity_) {
        fail(cannot_keep(changed_during_run(name_).reason()));
        return false;
    }
    const auto copied = sink_->copy_from(*earlier_, 0, written_);
    if (!copied.write.ok()) {
        status_ = copied.write;
        return false;
    }
    if (!copied.read.ok() || copied.count < written_) {
        fail(cannot_keep(
            input_failure(name_, copied.read.ok() ? "it ended early" : copied.read.reason()).reason()));
        return false;
    }
    return true;
}

void OutputWriter::flush()
{
    const std::span pending(buffer_.data(), next_);
    next_ = buffer_.data();
    if (taking() && !pending.empty()) {
        pass(pending);
    }
}

void OutputWriter::write_bytes(std::span<const std::uint8_t> bytes)
{
    flush();
    if (taking() && !bytes.empty()) {
        pass(bytes);
    }
}

OutputSink::Copied OutputWriter::append_from(InputSource& source, std::int64_t offset, std::int64_t length)
{
    flush();
    if (!taking()) {
        return {0, {}, status_.ok() ? Status::failure("the output was discarded") : status_};
    }
    OutputSink::Copied copied;
    // While an earlier file may hold the same bytes, they pass through the buffer to be compared.
    while (comparing() && copied.count < length) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::int64_t>(length - copied.count, FILE_BUFFER_SIZE));
        auto read = source.read_at(offset + copied.count, std::span(buffer_.data(), wanted));
        if (read.count == 0) {
            copied.read = std::move(read.status);
            return copied;
        }
        pass(std::span(buffer_.data(), read.count));
        if (!taking()) {
            copied.write = status_;
            return copied;
        }
        copied.count += static_cast<std::int64_t>(read.count);
    }
    if (!sink_) {
        return copied;  // every byte the earlier file's, which stays
    }
    auto rest = sink_->copy_from(source, offset + copied.count, length - copied.count);
    status_ = rest.write;
    written_ += rest.count;
    rest.count += copied.count;
    return rest;
}

void OutputWriter::fail(Status reason)
{
    status_ = std::move(reason);
    sink_.reset();
    earlier_.reset();
}

namespace {

// Whether two inputs hold the same bytes; a read that fails says they differ, which keeps both.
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

// More earlier .old files than anyone keeps by hand: past it the folder wants tidying, not a name.
constexpr unsigned MOST_NUMBERED = 9999;

}  // namespace

Status OutputWriter::keep_earlier_old(const std::string& old)
{
    auto previous = files_.open_earlier(old);
    if (!previous.status.ok()) {
        return input_failure(old, previous.status.reason());
    }
    if (!previous.handle || same_bytes(*previous.handle, *earlier_)) {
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

Status OutputWriter::keep_earlier()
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
    if (const auto linked = files_.keep_as(name_, old, *earlier_)) {
        return *linked;
    }
    if (Status narrowed = opened.handle->keep_permissions_of(*earlier_); !narrowed.ok()) {
        return narrowed;
    }
    const std::int64_t length = earlier_->length();
    const auto copied = opened.handle->copy_from(*earlier_, 0, length);
    if (!copied.read.ok() || (copied.write.ok() && copied.count < length)) {
        return input_failure(name_, copied.read.ok() ? "it ended early" : copied.read.reason());
    }
    if (!copied.write.ok()) {
        return copied.write;
    }
    return opened.handle->commit();
}

Closed OutputWriter::close()
{
    flush();
    bool kept = false;
    if (status_.ok() && earlier_) {
        if (!differs_ && written_ == earlier_->length() && earlier_->identity() == earlier_identity_) {
            // The earlier file holds this output's bytes: it stays as it is, its owner, mode and
            // times too, and is only flushed. The temporary file, never written, goes.
            Status flushed = earlier_->flush_to_disk();
            sink_.reset();
            earlier_.reset();
            return {std::move(flushed), std::nullopt, std::nullopt};
        }
        // A start of the earlier file, or one that changed under the run, needs its bytes first.
        kept = differs_ || write_same_start();
        if (kept) {
            if (const Status earlier = keep_earlier(); !earlier.ok()) {
                fail(cannot_keep(earlier.reason()));
            }
        }
    }
    // Closed before the new file takes the name, which some hosts refuse for a file held open.
    earlier_.reset();
    if (status_.ok() && sink_) {
        status_ = sink_->commit();
    }
    sink_.reset();
    if (!status_.ok() || !kept) {
        return {status_, std::nullopt, std::nullopt};
    }
    return {status_, name_ + std::string(EARLIER_SUFFIX), old_kept_as_};
}

std::size_t InputReader::read_at(std::int64_t offset, std::span<std::uint8_t> into)
{
    const auto wanted = static_cast<std::size_t>(
        std::clamp<std::int64_t>(length_ - offset, 0, static_cast<std::int64_t>(into.size())));
    std::size_t filled = 0;
    while (source_ && status_.ok() && filled < wanted) {
        auto read = source_->read_at(offset + static_cast<std::int64_t>(filled),
                                     into.subspan(filled, wanted - filled));
        if (read.count == 0) {
            status_ = input_failure(name_, read.status.ok() ? "it ended early" : read.status.reason());
            break;
        }
        filled += read.count;
    }
    return filled;
}

std::span<const std::uint8_t> InputReader::read_block(std::size_t most)
{
    if (next_ == limit_ && !refill()) {
        return {};
    }
    const auto count = std::min(most, static_cast<std::size_t>(limit_ - next_));
    const std::span<const std::uint8_t> block(next_, count);
    next_ += count;
    return block;
}

void InputReader::copy_to_end(OutputWriter& output)
{
    // Bytes the reader holds already go first, so that the order stays that of the input.
    output.write_bytes(std::span<const std::uint8_t>(next_, limit_));
    next_ = limit_;
    const std::int64_t offset = limit_offset_;
    if (!source_ || offset >= length_) {
        return;
    }
    const auto copied = output.append_from(*source_, offset, length_ - offset);
    limit_offset_ = offset + copied.count;
    if (!copied.write.ok()) {
        // Nothing more would be written, so the rest of the input need not be read.
        limit_offset_ = length_;
    } else if (limit_offset_ < length_) {
        end_early(copied.read);
    }
}

Closed close_all(InputReader& input, OutputWriter& output)
{
    input.close();
    if (!input.status().ok()) {
        output.fail(input.status());
    }
    return output.close();
}

}  // namespace tessolan
