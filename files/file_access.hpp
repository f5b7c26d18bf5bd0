#pragma once

// The file operations every extraction is written in: the flash image is read one byte at a
// time through a buffer of the reader's own, and each output is written one byte at a time
// through a buffer of the writer's own; a plain copy to the image's end moves large blocks.
// What lies behind them (the host's files, or memory in the tests) is a FileSystem.

#include "status.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan {

inline constexpr std::string_view IMAGE_NAME = "spi.bin";

// The directory-search attribute bits that make an entry unacceptable as a file: hidden (0x02),
// system (0x04), volume label (0x08), directory (0x10), 0x40 and 0x80. Read-only (0x01),
// archive (0x20) and the bits above the low eight are accepted.
inline constexpr std::uint32_t REJECTED_ATTRIBUTES = 0x02 | 0x04 | 0x08 | 0x10 | 0x40 | 0x80;
constexpr bool accepted_attributes(std::uint32_t attributes) { return (attributes & REJECTED_ATTRIBUTES) == 0; }

// What tells one image from another: the file (its device and number on the host), its length
// and the time it was last written. An image replaced, or rewritten in place, differs.
struct ImageIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::int64_t length = 0;
    std::int64_t modified = 0;
    friend bool operator==(const ImageIdentity&, const ImageIdentity&) = default;
};

inline constexpr std::string_view IMAGE_CHANGED = "spi.bin changed during the run";

// The flash image as opened: its length, taken at open, and reads at any offset.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual std::int64_t length() const = 0;
    // The identity of the open image as it is now; nothing when the host cannot tell.
    virtual std::optional<ImageIdentity> identity() const = 0;
    // Fills the front of `into` with the bytes from `offset` on; `count` 0 means no byte was there.
    struct Read {
        std::size_t count = 0;
        Status status;
    };
    virtual Read read_at(std::int64_t offset, std::span<std::uint8_t> into) = 0;
};

// A new output, invisible under its name until commit() succeeds. Destroying it uncommitted
// discards what was written and leaves any earlier file of that name exactly as it was.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual Status write(std::span<const std::uint8_t> bytes) = 0;
    virtual Status commit() = 0;

    // Appends up to `length` bytes of `image` from `offset` on, and stops early at the image's
    // end or at the first failure, which `read` or `write` then holds. The default moves the
    // bytes through a buffer of its own; a host may copy them inside its kernel instead.
    struct Copied {
        std::int64_t count = 0;
        Status read;
        Status write;
    };
    virtual Copied copy_from(ImageSource& image, std::int64_t offset, std::int64_t length);
};

// What exists at a name: nothing, a file (or a link to one), or something no file can be read
// from.
enum class EntryKind { Absent, File, Directory, DanglingLink, Device, Other };

template <typename Handle>
struct Opened {
    std::unique_ptr<Handle> handle;  // null on failure
    Status status;
};

// Where the image and the outputs live, for one run. Names are relative to the current
// directory.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // True when `name` is there and is a file the tool accepts as input.
    virtual bool file_present(std::string_view name) = 0;
    // What is at `name`, whatever its attributes. Absent only when nothing is there; a name the
    // host cannot look at counts as a file, so that opening it says why.
    virtual EntryKind entry_kind(std::string_view name) = 0;
    // Opens the input `name` for reading; a failure's reason starts with "cannot read <name>: ".
    // A run holds to one image: once "spi.bin" has been opened, a later open that finds another
    // image there (replaced, or rewritten in place) fails with IMAGE_CHANGED.
    Opened<ImageSource> open_input(std::string_view name);
    Opened<ImageSource> open_image_source() { return open_input(IMAGE_NAME); }
    // Fails without touching anything when an existing `name` must not be replaced.
    virtual Opened<OutputSink> create_output(std::string_view name) = 0;

protected:
    // The host's open of an input; its failure gives the host's reason alone.
    virtual Opened<ImageSource> open_input_file(std::string_view name) = 0;

private:
    std::optional<ImageIdentity> first_image_;
};

// The files of the machine the tool runs on, for one run.
std::unique_ptr<FileSystem> host_file_system();

class OutputWriter;

// The image, or another input, read forward from a start offset. Any failure (it cannot be
// opened, a read fails, it ends before the length taken at open) ends it there and is kept in
// status(), so a reading loop simply stops.
class ImageReader {
public:
    ImageReader(FileSystem& files, std::int64_t offset) : ImageReader(files, IMAGE_NAME, offset) {}
    ImageReader(FileSystem& files, std::string_view name, std::int64_t offset);
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    bool at_image_end() const noexcept { return next_ == limit_ && limit_offset_ >= length_; }
    // The offset of the next byte read_image_byte() returns.
    std::int64_t image_position() const noexcept { return limit_offset_ - (limit_ - next_); }
    // The length taken at open; 0 when the input could not be opened.
    std::int64_t length() const noexcept { return length_; }
    // Call only when !at_image_end(); yields 0 if the byte turns out to be unreadable.
    std::uint8_t read_image_byte()
    {
        if (next_ == limit_ && !refill()) {
            return 0;
        }
        return *next_++;
    }
    const Status& status() const noexcept { return status_; }
    // Closes the image; a failure if it changed while it was read (rewritten in place).
    void close();

private:
    friend void copy_to_image_end(ImageReader& image, OutputWriter& output);
    friend bool same_to_the_end(ImageReader& first, ImageReader& second);
    bool refill();
    // The image ends at the current offset, earlier than the length taken at open.
    void end_early(const Status& read_status);

    std::string name_;
    std::unique_ptr<ImageSource> source_;
    std::optional<ImageIdentity> opened_as_;
    Status status_;
    std::int64_t length_ = 0;
    std::vector<std::uint8_t> buffer_;
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* limit_ = nullptr;
    std::int64_t limit_offset_ = 0;  // the image offset of the byte at limit_
};

// One output, replaced as a whole when close() succeeds. After a failure further bytes are
// dropped, and close() reports the first failure and keeps any earlier file of that name.
class OutputWriter {
public:
    OutputWriter(FileSystem& files, std::string_view name);
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    void write_output_byte(std::uint8_t byte)
    {
        if (next_ == buffer_.data() + buffer_.size()) {
            flush();
        }
        *next_++ = byte;
    }
    void write_bytes(std::span<const std::uint8_t> bytes);
    void write_repeated(std::uint8_t byte, std::int64_t count);
    Status close();
    void discard() noexcept { sink_.reset(); }

private:
    friend void copy_to_image_end(ImageReader& image, OutputWriter& output);
    void flush();

    std::unique_ptr<OutputSink> sink_;
    Status status_;
    std::vector<std::uint8_t> buffer_;
    std::uint8_t* next_ = nullptr;
};

// Opens the image with its next byte at `offset`; at or beyond the end it reads nothing.
inline ImageReader open_image(FileSystem& files, std::int64_t offset) { return {files, offset}; }
// Starts replacing the output `name`; nothing is visible under that name before close().
inline OutputWriter open_output(FileSystem& files, std::string_view name) { return {files, name}; }

// Writes every byte from the image's position to its end, exactly as a loop of read_image_byte
// and write_output_byte would, but in large blocks.
void copy_to_image_end(ImageReader& image, OutputWriter& output);

// True when both hold the same bytes from their positions to their ends, and have the same
// number of them left. Reads both to the first difference; a read failure gives false, and the
// reader's status() says why.
bool same_to_the_end(ImageReader& first, ImageReader& second);

// Ends an extraction: closes both files and gives its outcome. The output is replaced only
// when the image was read without failure and every byte was written.
Status close_all(ImageReader& image, OutputWriter& output);

}  // namespace tessolan
