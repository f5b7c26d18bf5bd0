/*
 * Holds what does not depend on the host: the wording of failures, the removal of left
 * temporaries, the pin check on inputs and a buffered copy. The host's part is reached through
 * virtual calls, so open_input wraps open_input_file and copy_from alternates read_at and write.
 * The only state kept between calls is the pinned identity.
 */
#include "file_system.hpp"

#include "earlier_file.hpp"
#include "temporary_name.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tessolan {

Status input_failure(std::string_view name, std::string_view reason)
{
    return Status::failure("cannot read " + std::string(name) + ": " + std::string(reason));
}

std::string_view what_it_is(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Directory:
        return "is a directory";
    case EntryKind::DanglingLink:
        return "is a dangling link";
    case EntryKind::Device:
        return "is a device";
    default:
        return "is not a regular file";
    }
}

Status changed_during_run(std::string_view name)
{
    return Status::failure(std::string(name) + " changed during the run");
}

void clear_left_temporaries(FileSystem& files, std::initializer_list<std::string_view> outputs)
{
    for (const std::string& name : files.folder_names()) {
        const bool left = std::ranges::any_of(outputs, [&](std::string_view output) {
            return temporary_of(name, output) ||
                   temporary_of(name, std::string(output) + std::string(EARLIER_SUFFIX));
        });
        if (left) {
            files.remove_left(name);
        }
    }
}

Opened<InputSource> FileSystem::open_input(std::string_view name)
{
    auto opened = open_input_file(name);
    if (!opened.handle) {
        return {nullptr, input_failure(name, opened.status.reason())};
    }
    if (!pins(name)) {
        return opened;
    }
    const auto identity = opened.handle->identity();
    if (!first_pinned_) {
        first_pinned_ = identity;
    }
    // Two empty optionals compare equal, so without the first test an input whose identity the
    // host cannot tell would pass as unchanged.
    if (!identity || identity != first_pinned_) {
        return {nullptr, changed_during_run(name)};
    }
    return opened;
}

OutputSink::Copied OutputSink::copy_from(InputSource& input, std::int64_t offset, std::int64_t length)
{
    Copied copied;
    std::vector<std::uint8_t> buffer(FILE_BUFFER_SIZE);
    while (copied.count < length) {
        auto read = read_up_to(input, offset + copied.count, length - copied.count, buffer);
        // Reached at the input's end as well as on a failure; the status moved out tells the two
        // apart.
        if (read.count == 0) {
            copied.read = std::move(read.status);
            break;
        }
        copied.write = write(std::span(buffer.data(), read.count));
        if (!copied.write.ok()) {
            break;
        }
        // Counted only once written, so a chunk whose write failed is left out. A length of 150000
        // goes in chunks of 65536, 65536 and 18928 when each read fills its span.
        copied.count += static_cast<std::int64_t>(read.count);
    }
    return copied;
}

}  // namespace tessolan
