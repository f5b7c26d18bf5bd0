#pragma once

// env_uboot as tessolan writes it: the entries of an environment, one a line. The parser that
// reads it back is environment_text.hpp.

#include "board/environment.hpp"

namespace tessolan {

// Each entry followed by a line feed, but for a last entry whose NUL the data does not hold.
ByteVector entries_text(const EnvironmentEntries& read);

// env_uboot as the cut writes it from `board`: the entries of the copy it is made of; nothing for
// an erased block, which holds no environment.
ByteVector cut_text(const BoardEnvironment& board);

}  // namespace tessolan
