/*
 * Writes an environment's entries out as lines of text.
 */
#include "cut_text.hpp"

namespace tessolan {

ByteVector entries_text(const EnvironmentEntries& read)
{
    ByteVector text;
    for (const auto entry : read.entries) {
        text.insert(text.end(), entry.begin(), entry.end());
        text.push_back('\n');
    }
    // last_ended is false only after an entry was added, so there is a line feed to remove.
    if (!read.last_ended) {
        text.pop_back();
    }
    return text;
}

ByteVector cut_text(const BoardEnvironment& board)
{
    return board.erased ? ByteVector() : entries_text(board.entries);
}

}  // namespace tessolan
