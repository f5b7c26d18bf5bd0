#include "environment_entries.hpp"

namespace tessolan {

EnvironmentEntries environment_entries(std::span<const std::uint8_t> data)
{
    EnvironmentEntries read;
    std::size_t start = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] != 0) {
            continue;
        }
        // A NUL at the data's start follows no entry's NUL: it ends an empty entry.
        if (i > 0 && i == start) {
            read.end = i + 1;
            return read;
        }
        read.entries.push_back(data.subspan(start, i - start));
        start = i + 1;
    }
    if (start < data.size()) {
        read.entries.push_back(data.subspan(start));
        read.last_ended = false;
    }
    return read;
}

std::int64_t entries_size(const Entries& entries)
{
    // Starts with the closing NUL: "a=1" and "b=2" take 1 + 4 + 4 = 9 bytes.
    std::int64_t size = 1;
    for (const auto& entry : entries) {
        size += static_cast<std::int64_t>(entry.size()) + 1;
    }
    return size;
}

}  // namespace tessolan
