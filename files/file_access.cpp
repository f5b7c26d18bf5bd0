#include "file_access.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace tessolan {

namespace {

// Large enough that the host calls cost little per byte, small enough that memory stays flat.
constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;

Status input_failure(std::string_view name, std::string_view reason)
{
    return Status::failure("cannot read " + std::string(name) + ": " + std::string(reason));
}

}  // namespace

Opened<ImageSource> FileSystem::open_input(std::string_view name)
{
    auto opened = open_input_file(name);
    if (!opened.handle) {
        return {nullptr, input_failure(name, opened.status.reason())};
    }
    if (name != IMAGE_NAME) {
        return opened;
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

ImageReader::ImageReader(FileSystem& files, std::string_view name, std::int64_t offset)
    : name_(name), buffer_(BUFFER_SIZE), next_(buffer_.data()), limit_(buffer_.data()), limit_offset_(offset)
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

void ImageReader::close()
{
    if (source_ && status_.ok() && source_->identity() != opened_as_) {
        status_ = name_ == IMAGE_NAME ? Status::failure(std::string(IMAGE_CHANGED))
                                      : input_failure(name_, "it changed while it was read");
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
    status_ = input_failure(name_, read_status.ok() ? "it ended early" : read_status.reason());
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

void OutputWriter::write_bytes(std::span<const std::uint8_t> bytes)
{
    flush();
    if (sink_ && status_.ok() && !bytes.empty()) {
        status_ = sink_->write(bytes);
    }
}

void OutputWriter::write_repeated(std::uint8_t byte, std::int64_t count)
{
    flush();
    const std::vector<std::uint8_t> block(BUFFER_SIZE, byte);
    while (count > 0 && sink_ && status_.ok()) {
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(count, BUFFER_SIZE));
        status_ = sink_->write(std::span(block.data(), size));
        count -= static_cast<std::int64_t>(size);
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

bool same_to_the_end(ImageReader& first, ImageReader& second)
{
    if (first.length_ - first.image_position() != second.length_ - second.image_position()) {
        return false;
    }
    for (;;) {
        if (first.next_ == first.limit_ && !first.refill()) {
            return first.status_.ok() && second.next_ == second.limit_ && !second.refill() && second.status_.ok();
        }
        if (second.next_ == second.limit_ && !second.refill()) {
            return false;
        }
        const auto count = static_cast<std::size_t>(std::min(first.limit_ - first.next_, second.limit_ - second.next_));
        if (std::memcmp(first.next_, second.next_, count) != 0) {
            return false;
        }
        first.next_ += count;
        second.next_ += count;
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
