#pragma once

// spi-new.bin as it is written, block after block, in the order of the image.

#include "board/flash_layout.hpp"
#include "files/file_access.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace tessolan {

// The flag byte of an old environment copy is set to obsolete on the way, and the bytes before
// COPY_SEARCH_END are kept, for the check that reads the new image back. Without an output
// nothing is written or kept, so that a pass that only decides its regions reads as one that
// writes them.
class NewImage {
public:
    explicit NewImage(OutputWriter* output) : output_(output) {}

    bool writing() const noexcept { return output_ != nullptr; }
    // The offset of the next byte written.
    std::int64_t position() const noexcept { return written_; }
    void set_obsolete_at(std::int64_t offset) { obsolete_at_ = offset; }
    void write(std::span<const std::uint8_t> bytes);
    // Writes what `reader` holds from its position up to `end` or its end: through write() up to
    // COPY_SEARCH_END, the rest as a whole (inside the kernel, where the host can). Nothing can be
    // written after a copy to the image's end.
    void write_rest_of(ImageReader& reader, std::int64_t end);
    // The image's first bytes as written, up to COPY_SEARCH_END or its end.
    const ByteVector& front() const noexcept { return front_; }

private:
    OutputWriter* output_;
    std::optional<std::int64_t> obsolete_at_;
    std::int64_t written_ = 0;
    ByteVector front_;
};

}  // namespace tessolan
