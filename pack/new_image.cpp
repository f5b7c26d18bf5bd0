/*
 * Passes blocks to the output while counting the position, keeping the image's start in memory and
 * replacing one flag byte on the way. The output is written forward only, so the flag's offset
 * must be set before the block that holds it arrives.
 */
#include "new_image.hpp"

#include "board/environment.hpp"

#include <algorithm>

namespace tessolan {

void NewImage::write(std::span<const std::uint8_t> bytes)
{
    if (output_ == nullptr) {
        return;
    }
    const std::int64_t offset = written_;
    written_ += static_cast<std::int64_t>(bytes.size());
    // A block that starts 10 bytes before COPY_SEARCH_END and holds 16 keeps 10; past that limit
    // the difference is negative and clamps to 0.
    const auto kept = static_cast<std::size_t>(
        std::clamp<std::int64_t>(COPY_SEARCH_END - offset, 0, static_cast<std::int64_t>(bytes.size())));
    front_.insert(front_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    if (!obsolete_at_ || *obsolete_at_ < offset || *obsolete_at_ >= written_) {
        output_->write_bytes(bytes);
        return;
    }
    const auto at = static_cast<std::size_t>(*obsolete_at_ - offset);
    const std::uint8_t obsolete = OBSOLETE_FLAG;
    output_->write_bytes(bytes.first(at));
    output_->write_bytes(std::span(&obsolete, 1));
    output_->write_bytes(bytes.subspan(at + 1));
    if (*obsolete_at_ < static_cast<std::int64_t>(front_.size())) {
        front_[static_cast<std::size_t>(*obsolete_at_)] = obsolete;
    }
}

void NewImage::write_rest_of(ImageReader& reader, std::int64_t end)
{
    if (output_ == nullptr) {
        return;
    }
    // An `end` short of the reader's end stays in this loop throughout, since copy_to_end would
    // run past it.
    while (reader.image_position() < end && (written_ < COPY_SEARCH_END || end < reader.length())) {
        const auto block = reader.read_block(static_cast<std::size_t>(
            std::min<std::int64_t>(end - reader.image_position(), FILE_BUFFER_SIZE)));
        if (block.empty()) {
            return;
        }
        write(block);
    }
    // This bypasses write(), so position() and front() stay as they were.
    if (reader.image_position() < end) {
        reader.copy_to_end(*output_);
    }
}

}  // namespace tessolan
