#pragma once

// An output written one byte at a time through a buffer of the writer's own, or in blocks, and
// replaced as a whole: the earlier file compared on the way and kept as <name>.old where it
// differs. What lies behind it (the host's files, or memory) is a FileSystem.

#include "earlier_file.hpp"
#include "file_system.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessolan {

// How an output ended: replaced, and whether an earlier file of its name held other bytes and
// was kept as <name>.old first; or not replaced, and why.
struct Closed {
    Status status;
    // The name the earlier file was kept under, <name>.old, when it held other bytes.
    std::optional<std::string> kept_as;
    // Where an earlier <name>.old of other bytes was kept in turn: <name>.old.N.
    std::optional<std::string> earlier_old_kept_as;
};

// One output, replaced as a whole when close() succeeds. An earlier file of its name is compared
// with the bytes as they come, read only when it is there; while they are the same nothing is
// written, and an earlier file that holds every byte stays as it is, only flushed: a success even
// where the output could not be created (write-protected, or in a read-only folder), whose refusal
// stands only once the bytes differ. After a failure further bytes are dropped, and close()
// reports the first failure and keeps any earlier file of that name.
class OutputWriter {
public:
    OutputWriter(FileSystem& files, std::string_view name, OutputRun run);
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
    // Whether bytes are still taken: no failure, and a new file or an earlier one to compare with.
    bool taking() const noexcept { return status_.ok() && (sink_ || comparing()); }
    // Appends up to `length` bytes of `source` from `offset` on, as OutputSink::copy_from does.
    // A writer that has failed reads nothing and gives its failure as `write`.
    OutputSink::Copied append_from(InputSource& source, std::int64_t offset, std::int64_t length);
    // Keeps an earlier file of other bytes as <name>.old, then replaces the output. When the
    // earlier file cannot be kept, nothing is replaced.
    Closed close();
    // Drops the output: nothing appears under its name, and any earlier file stays.
    void discard() noexcept { sink_.reset(); }
    // Drops the output, as discard(), for a reason that close() then reports.
    void fail(Status reason);

private:
    void flush();
    // Writes `bytes` to the sink, compared with the earlier file on the way.
    void pass(std::span<const std::uint8_t> bytes);
    bool comparing() const noexcept { return earlier_ && !earlier_->differs(); }
    // Once the output turns out to differ from the earlier file, writes the bytes before that
    // point, which were the earlier file's and so not written, from it; false on a failure.
    bool write_same_start();
    Status cannot_keep(std::string_view reason) const;

    std::string name_;
    std::unique_ptr<OutputSink> sink_;
    Status status_;
    // Why the output could not be created; it stands once the bytes differ from the earlier file's.
    Status refused_;
    std::vector<std::uint8_t> buffer_;
    std::uint8_t* next_ = nullptr;
    std::int64_t written_ = 0;
    // The file the output replaces.
    std::optional<EarlierFile> earlier_;
    std::optional<std::string> old_kept_as_;
};

// Starts replacing the output `name`; nothing is visible under that name before close().
inline OutputWriter open_output(FileSystem& files, std::string_view name)
{
    return {files, name, OutputRun::Write};
}

}  // namespace tessolan
