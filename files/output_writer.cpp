#include "output_writer.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace tessolan {

namespace {

// What a check writes into: nothing, and every byte taken. Where the real run would make the file,
// the check asks the limits its writes would meet.
class CheckedSink final : public OutputSink {
public:
    explicit CheckedSink(FileSystem& files) : files_(files) {}
    Status write(std::span<const std::uint8_t> bytes) override
    {
        length_ += static_cast<std::int64_t>(bytes.size());
        return {};
    }
    Status commit() override { return files_.room_for(length_); }
    Status keep_permissions_of(const InputSource& /*earlier*/) override { return {}; }

private:
    FileSystem& files_;
    std::int64_t length_ = 0;
};

}  // namespace

OutputWriter::OutputWriter(FileSystem& files, std::string_view name, OutputRun run)
    : name_(name), buffer_(FILE_BUFFER_SIZE), next_(buffer_.data())
{
    auto opened = files.create_output(name);
    sink_ = std::move(opened.handle);
    if (sink_ && run == OutputRun::Check) {
        sink_ = std::make_unique<CheckedSink>(files);  // the new file was made, and goes again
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
    earlier_.emplace(files, name, std::move(earlier.handle), run);
}

Status OutputWriter::cannot_keep(std::string_view reason) const
{
    return Status::failure("cannot keep the earlier " + name_ + " as " + name_ + std::string(EARLIER_SUFFIX) +
                           ": " + std::string(reason));
}

void OutputWriter::pass(std::span<const std::uint8_t> bytes)
{
    const bool was_comparing = comparing();
    if (was_comparing) {
        if (Status compared = earlier_->compare(written_, bytes); !compared.ok()) {
            // What cannot be read cannot be kept, and must not be replaced.
            fail(cannot_keep(compared.reason()));
            return;
        }
    }
    if (was_comparing && !earlier_->differs()) {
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
    if (!earlier_->unchanged()) {
        fail(cannot_keep(changed_during_run(name_).reason()));
        return false;
    }
    const auto copied = sink_->copy_from(earlier_->source(), 0, written_);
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
        auto read = read_up_to(source, offset + copied.count, length - copied.count, buffer_);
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

Closed OutputWriter::close()
{
    flush();
    bool kept = false;
    if (status_.ok() && earlier_) {
        if (earlier_->holds_all(written_)) {
            // The earlier file holds this output's bytes: it stays as it is, its owner, mode and
            // times too, and is only flushed. The temporary file, never written, goes.
            Status flushed = earlier_->flush();
            sink_.reset();
            earlier_.reset();
            return {std::move(flushed), std::nullopt, std::nullopt};
        }
        // A start of the earlier file, or one that changed under the run, needs its bytes first.
        kept = earlier_->differs() || write_same_start();
        if (kept) {
            if (const Status earlier = earlier_->keep(); !earlier.ok()) {
                fail(cannot_keep(earlier.reason()));
            } else {
                old_kept_as_ = earlier_->old_kept_as();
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

}  // namespace tessolan
