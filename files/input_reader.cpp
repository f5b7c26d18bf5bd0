/*
 * Serves an input through a buffer, with next_ to limit_ marking the unread bytes and
 * limit_offset_ the input offset just after them. Forward reads go through refill(), while
 * read_at() asks the source directly and leaves the position alone. Failures gather in status_, so
 * callers check it after their loop, and close() adds a last check that the input stayed the same.
 */
#include "input_reader.hpp"

#include "output_writer.hpp"

#include <algorithm>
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
    // An earlier failure is kept rather than replaced. An identity that could be had only at the
    // open or only now also counts as a change.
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
    // A short read is no failure: limit_offset_ moves on by what came, and the next refill asks
    // for the rest.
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
    // Cutting the length to the current offset makes at_end() true, which stops the reading loops.
    length_ = limit_offset_;
    next_ = limit_ = buffer_.data();
}

std::size_t InputReader::read_at(std::int64_t offset, std::span<std::uint8_t> into)
{
    // With a length of 100, offset 90 and room for 20, `wanted` is 10; an offset past the end
    // gives 0. The loop is needed because a source may give fewer bytes than asked.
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
    // A block does not cross the buffer's end: with 3 bytes left and `most` 10, it holds 3.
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
    // A failed write leaves status_ alone, since the input is not at fault.
    if (!copied.write.ok()) {
        // Nothing more would be written, so the rest of the input need not be read.
        limit_offset_ = length_;
    } else if (limit_offset_ < length_) {
        end_early(copied.read);
    }
}

}  // namespace tessolan
