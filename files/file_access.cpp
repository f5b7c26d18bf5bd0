#include "file_access.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace tessolan {

namespace {

// Large enough that the host calls cost little per byte, small enough that memory stays flat.
constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;

Status image_failure(const std::string& reason)
{
    return Status::failure("cannot read " + std::string(IMAGE_NAME) + ": " + reason);
}

}  // namespace

Opened<ImageSource> FileSystem::open_image_source()
{
    auto opened = open_image_file();
    if (!opened.handle) {
        return {nullptr, image_failure(opened.status.reason())};
    }
    const auto identity = opened.handle->identity();
    if (!first_image_) {
        first_image_ = identity;
    }
    if (!identity || identity != first_image_) {
        return {nullptr, Status::failure(std::string(IMAGE_CHANGED))};
    }
    return opened;
}

ImageReader::ImageReader(FileSystem& files, std::int64_t offset)
    : buffer_(BUFFER_SIZE), next_(buffer_.data()), limit_(buffer_.data()), limit_offset_(offset)
{
    auto opened = files.open_image_source();
    if (!opened.handle) {
        status_ = std::move(opened.status);
        return;
    }
    source_ = std::move(opened.handle);
    opened_as_ = source_->identity();
    length_ = source_->length();
}

void ImageReader::close()
{
    if (source_ && status_.ok() && source_->identity() != opened_as_) {
        status_ = Status::failure(std::string(IMAGE_CHANGED));
    }
    source_.reset();
}

bool ImageReader::refill()
{
    const std::int64_t offset = limit_offset_;
    if (!source_ || offset >= length_) {
        return false;
    }
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(length_ - offset, BUFFER_SIZE));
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

void ImageReader::end_early(const Status& read_status)
{
    status_ = image_failure(read_status.ok() ? "it ended early" : read_status.reason());
    length_ = limit_offset_;
    next_ = limit_ = buffer_.data();
}

OutputSink::Copied OutputSink::copy_from(ImageSource& image, std::int64_t offset, std::int64_t length)
{
    Copied copied;
    std::vector<std::uint8_t> buffer(BUFFER_SIZE);
    while (copied.count < length) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(length - copied.count, BUFFER_SIZE));
        auto read = image.read_at(offset + copied.count, std::span(buffer.data(), wanted));
        if (read.count == 0) {
            copied.read = std::move(read.status);
            break;
        }
        copied.write = write(std::span(buffer.data(), read.count));
        if (!copied.write.ok()) {
            break;
        }
        copied.count += static_cast<std::int64_t>(read.count);
    }
    return copied;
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
    next_ = buffer_.data();
    if (sink_ && status_.ok() && !pending.empty()) {
        status_ = sink_->write(pending);
    }
}

Status OutputWriter::close()
{
    flush();
    if (status_.ok() && sink_) {
        status_ = sink_->commit();
    }
    sink_.reset();
    return status_;
}

void copy_to_image_end(ImageReader& image, OutputWriter& output)
{
    // Bytes the reader holds already go first, so that the order stays that of the image.
    while (image.next_ != image.limit_) {
        output.write_output_byte(*image.next_++);
    }
    output.flush();
    const std::int64_t offset = image.limit_offset_;
    if (!image.source_ || offset >= image.length_) {
        return;
    }
    if (!output.sink_ || !output.status_.ok()) {
        // Nothing more would be written, so the rest of the image need not be read.
        image.limit_offset_ = image.length_;
        return;
    }
    auto copied = output.sink_->copy_from(*image.source_, offset, image.length_ - offset);
    image.limit_offset_ = offset + copied.count;
    if (!copied.write.ok()) {
        output.status_ = std::move(copied.write);
        image.limit_offset_ = image.length_;
    } else if (image.limit_offset_ < image.length_) {
        image.end_early(copied.read);
    }
}

Status close_all(ImageReader& image, OutputWriter& output)
{
    image.close();
    if (!image.status().ok()) {
        output.discard();
        return image.status();
    }
    return output.close();
}

}  // namespace tessolan
