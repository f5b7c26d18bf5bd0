#pragma once

#include "board/file_names.hpp"
#include "board/report.hpp"
#include "files/file_access.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessolan {

// Opens the image with its next byte at `offset`; at or beyond the end it reads nothing.
inline InputReader open_image(FileSystem& files, std::int64_t offset) { return {files, IMAGE_NAME, offset}; }

// What an extraction gives back: its outcome, and lines about what it found, which follow its
// report line when the output was created.
struct Extracted {
    Status status;
    std::vector<std::string> notes;
};

// The outcome of the output `name` as it was closed: a line when it kept the earlier file, then
// `notes`, all only when it was created.
inline Extracted extracted(std::string_view name, Closed closed, std::vector<std::string> notes = {})
{
    if (!closed.status.ok()) {
        return {std::move(closed.status), {}};
    }
    if (closed.kept_as) {
        notes.insert(notes.begin(), kept_earlier_line(name, *closed.kept_as, closed.earlier_old_kept_as));
    }
    return {std::move(closed.status), std::move(notes)};
}

}  // namespace tessolan
