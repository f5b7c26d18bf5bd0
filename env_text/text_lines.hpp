#pragma once

// How the text of env_uboot splits into lines: at each LF, a last line without LF being a line
// like any other. A UTF-8 byte-order mark at the very start is no part of the text, and the CR
// before each LF is dropped only when every LF has one (a file saved with Windows line ends).

#include "board/byte_text.hpp"

#include <cstddef>

namespace tessolan {

enum class LineEnds {
    Unix,     // no LF has a CR before it
    Windows,  // every one has
    Mixed,    // some have: each CR stays in its line
};

struct TextLayout {
    Bytes body;  // the text after any byte-order mark
    bool byte_order_mark = false;
    LineEnds ends = LineEnds::Unix;
    std::size_t with_cr = 0;     // lines that end with CR LF
    std::size_t without_cr = 0;  // lines that end with LF alone
};
// A byte-order mark at the start is dropped unless `mark_is_text`: spi.bin's own text begins with
// those bytes (a name that starts with them), so they are the text's.
TextLayout text_layout(Bytes text, bool mark_is_text);
// True when `text` begins with a UTF-8 byte-order mark.
bool starts_with_byte_order_mark(Bytes text);

struct Line {
    Bytes text;  // without its LF, nor the CR before it in a file with Windows line ends
    Bytes raw;   // as in the file, with its LF
    std::size_t number = 0;
};

// The lines of a body, one at a time; copied, it reads ahead without moving the original.
class Lines {
public:
    Lines(Bytes body, LineEnds ends) : rest_(body), windows_(ends == LineEnds::Windows) {}
    bool empty() const { return rest_.empty(); }
    Line next();

private:
    Bytes rest_;
    bool windows_;
    std::size_t number_ = 0;
};

// `line` without the CRs at its end.
Bytes without_trailing_crs(Bytes line);

}  // namespace tessolan
