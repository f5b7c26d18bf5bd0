/*
 * Moves bytes between the host and two fixed buffers, one filled from the image and one drained
 * into an output. Each side keeps its failure in status_, after which it transfers nothing more.
 * close_all() joins them, so that the image's status decides whether the output is committed.
 */
#include "file_access.hpp"

#include <algorithm>
#include <string>

namespace tessolan {

namespace {

// Large enough that the host calls cost little per byte, small enough that memory stays flat.
constexpr std::size_t BUFFER_SIZE = 64 * 1024;

Status image_failure(const std::string& reason)
{
    return Status::failure("cannot read " + std::string(IMAGE_NAME) + ": " + reason);
}

}  // namespace

// Equal next_ and limit_ mean an empty buffer, so the first read goes through refill().
ImageReader::ImageReader(FileSystem& files, std::int64_t offset)
    : buffer_(BUFFER_SIZE), next_(buffer_.data()), limit_(buffer_.data()), limit_offset_(offset)
{
    auto opened = files.open_image_source();
    if (!opened.handle) {
        status_ = image_failure(opened.status.reason());
        return;
    }
    source_ = std::move(opened.handle);
    length_ = source_->length();
}

bool ImageReader::refill()
{
    const std::int64_t offset = limit_offset_;
    if (!source_ || offset >= length_) {
        return false;
    }
    // With full reads, 100000 bytes left are fetched as 65536, then 34464; a shorter read just
    // moves limit_offset_ less.
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(length_ - offset, BUFFER_SIZE));
    auto read = source_->read_at(offset, std::span(buffer_.data(), wanted));
    if (read.count == 0) {
        // The image ends here, earlier than the length it had when it was opened.
        status_ = image_failure(read.status.ok() ? "it ended early" : read.status.reason());
        // Later calls then stop at the length check and keep this status.
        length_ = offset;
        next_ = limit_ = buffer_.data();
        return false;
    }
    next_ = buffer_.data();
    limit_ = next_ + read.count;
    limit_offset_ = offset + static_cast<std::int64_t>(read.count);
    return true;
}

OutputWriter::OutputWriter(FileSystem& files, std::string_view name)
    : buffer_(BUFFER_SIZE), next_(buffer_.data())
{
    auto opened = files.create_output(name);
    sink_ = std::move(opened.handle);
    status_ = std::move(opened.status);
}

void OutputWriter::flush()
{
    const std::span pending(buffer_.data(), next_);
    // Rewound even when nothing can be written, so a failed writer still has room for the bytes it
    // drops.
    next_ = buffer_.data();
    if (sink_ && status_.ok() && !pending.empty()) {
        status_ = sink_->write(pending);
    }
}

Status OutputWriter::close()
{
    flush();
    // A failed flush leaves the output uncommitted.
    if (status_.ok() && sink_) {
        status_ = sink_->commit();
    }
    sink_.reset();
    return status_;
}

Status close_all(ImageReader& image, OutputWriter& output)
{
    // The image is judged before the commit, so a partial read never becomes an output.
    image.close();
    if (!image.status().ok()) {
        output.discard();
        return image.status();
    }
    return output.close();
}

}  // namespace tessolan
