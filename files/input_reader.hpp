#pragma once

// An input read one byte at a time through a buffer of the reader's own, in blocks, or at any
// offset; a plain copy to its end moves large blocks. What lies behind it (the host's files, or
// memory) is a FileSystem.

#include "file_system.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan {

class OutputWriter;

// An input (spi.bin, a part), read forward from a start offset. Any failure (it cannot be
// opened, a read fails, it ends before the length taken at open) ends it there and is kept in
// status(), so a reading loop simply stops.
class InputReader {
public:
    InputReader(FileSystem& files, std::string_view name, std::int64_t offset);
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    bool at_end() const noexcept { return next_ == limit_ && limit_offset_ >= length_; }
    // The offset of the next byte read_byte() returns.
    std::int64_t position() const noexcept { return limit_offset_ - (limit_ - next_); }
    // The length taken at open; 0 when the input could not be opened.
    std::int64_t length() const noexcept { return length_; }
    // Call only when !at_end(); yields 0 if the byte turns out to be unreadable.
    std::uint8_t read_byte()
    {
        if (next_ == limit_ && !refill()) {
            return 0;
        }
        return *next_++;
    }
    const Status& status() const noexcept { return status_; }
    // Fills the front of `into` with the bytes from `offset` on, whatever the position, and gives
    // how many: fewer only at the end or after a failure, which status() then holds.
    std::size_t read_at(std::int64_t offset, std::span<std::uint8_t> into);
    // The next bytes, at most `most` of them: as many as the reader holds, or one buffer read,
    // and none only at the end or after a failure. They stay valid until the next read.
    std::span<const std::uint8_t> read_block(std::size_t most);
    // Writes every byte from the position to the end into `output`, exactly as a loop of
    // read_byte and write_output_byte would, but in large blocks.
    void copy_to_end(OutputWriter& output);
    // Closes the input; "<name> changed during the run" if it changed while it was read
    // (rewritten in place).
    void close();

private:
    bool refill();
    // The input ends at the current offset, earlier than the length taken at open.
    void end_early(const Status& read_status);

    std::string name_;
    std::unique_ptr<InputSource> source_;
    std::optional<InputIdentity> opened_as_;
    Status status_;
    std::int64_t length_ = 0;
    std::vector<std::uint8_t> buffer_;
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* limit_ = nullptr;
    std::int64_t limit_offset_ = 0;  // the input's offset of the byte at limit_
};

}  // namespace tessolan
