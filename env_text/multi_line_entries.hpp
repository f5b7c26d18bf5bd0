#pragma once

// spi.bin's entries whose values hold line feeds, which tessolan writes as several lines in a
// row, and how the lines of a text stand for them.

#include "text_lines.hpp"

#include "board/environment_entries.hpp"

#include <map>
#include <string>
#include <vector>

namespace tessolan {

struct MultiLineEntry {
    Bytes entry;
    std::vector<Bytes> lines;  // as tessolan wrote them: a value that ends with LF, an empty last line
    bool reported = false;     // an edit of it has been said
};

class MultiLineEntries {
public:
    // Those among spi.bin's environment entries.
    explicit MultiLineEntries(const Entries& entries);
    // The entry whose name, before its first line's "=", is `name`; null when none is.
    MultiLineEntry* named(Bytes name);
    // The entry that holds `line` as a later line, CRs at the end aside; null when none does, or when
    // the line is also an entry of its own.
    MultiLineEntry* holding(Bytes line);

private:
    std::vector<MultiLineEntry> entries_;
    std::map<std::string, std::size_t, std::less<>> by_name_;
    std::map<std::string, std::size_t, std::less<>> by_later_line_;
};

// True when the lines from `first` on are the entry's lines, each unchanged, where in a file with
// Windows line ends the CRs at a line's end count on neither side; `after` then reads on from its
// last line.
bool whole_copy(const MultiLineEntry& entry, const Line& first, Lines& after, LineEnds ends);

}  // namespace tessolan
