/*
 * Splits a text into lines in two steps. text_layout first goes through the whole text to drop a
 * byte-order mark and settle the kind of line ends; Lines then cuts the body at each LF, with a CR
 * dropped only for the Windows kind.
 */
#include "text_lines.hpp"

#include <algorithm>
#include <array>

namespace tessolan {

namespace {

constexpr std::array<std::uint8_t, 3> BYTE_ORDER_MARK = {0xEF, 0xBB, 0xBF};

}  // namespace

bool starts_with_byte_order_mark(Bytes text)
{
    return text.size() >= BYTE_ORDER_MARK.size() &&
           std::ranges::equal(text.first(BYTE_ORDER_MARK.size()), BYTE_ORDER_MARK);
}

TextLayout text_layout(Bytes text, bool mark_is_text)
{
    TextLayout layout;
    if (!mark_is_text && starts_with_byte_order_mark(text)) {
        text = text.subspan(BYTE_ORDER_MARK.size());
        layout.byte_order_mark = true;
    }
    layout.body = text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++(i > 0 && text[i - 1] == '\r' ? layout.with_cr : layout.without_cr);
        }
    }
    if (layout.with_cr > 0) {
        // "a\r\nb\n" counts one of each and is Mixed; a text without any LF stays Unix.
        layout.ends = layout.without_cr == 0 ? LineEnds::Windows : LineEnds::Mixed;
    }
    return layout;
}

Line Lines::next()
{
    // Without an LF left, find gives the end, so the last line takes all that remains.
    const auto length = static_cast<std::size_t>(std::find(rest_.begin(), rest_.end(), '\n') - rest_.begin());
    const bool ended = length < rest_.size();
    Line line{rest_.first(length), rest_.first(length + (ended ? 1 : 0)), ++number_};
    if (ended && windows_) {
        // Cannot go below zero while the body is the one text_layout found to be Windows, where a
        // CR stands before every LF.
        line.text = line.text.first(length - 1);
    }
    rest_ = rest_.subspan(line.raw.size());
    return line;
}

Bytes without_trailing_crs(Bytes line)
{
    while (!line.empty() && line.back() == '\r') {
        line = line.first(line.size() - 1);
    }
    return line;
}

}  // namespace tessolan
