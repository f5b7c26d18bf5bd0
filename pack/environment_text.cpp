#include "environment_text.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace tessolan {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 3> BYTE_ORDER_MARK = {0xEF, 0xBB, 0xBF};
// A file that is not an environment at all would otherwise give a line for each of its lines.
constexpr std::size_t MOST_ERRORS_SHOWN = 10;
constexpr std::size_t MOST_NOTES_SHOWN = 10;  // of each kind

std::string_view as_text(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

struct Line {
    Bytes text;  // without its LF, nor the CR before it in a file with Windows line ends
    Bytes raw;   // as in the file, with its LF
    std::size_t number = 0;
};

// The text's lines, one at a time; copied, it reads ahead without moving the original.
class Lines {
public:
    Lines(Bytes text, bool windows_line_ends) : rest_(text), windows_(windows_line_ends) {}
    bool empty() const { return rest_.empty(); }
    Line next()
    {
        const auto length = static_cast<std::size_t>(std::find(rest_.begin(), rest_.end(), '\n') - rest_.begin());
        const bool ended = length < rest_.size();
        Line line{rest_.first(length), rest_.first(length + (ended ? 1 : 0)), ++number_};
        if (ended && windows_) {
            line.text = line.text.first(length - 1);
        }
        rest_ = rest_.subspan(line.raw.size());
        return line;
    }

private:
    Bytes rest_;
    bool windows_;
    std::size_t number_ = 0;
};

// True when a CR in the line is followed by anything but its LF: old Mac line ends, for one.
bool holds_inner_carriage_return(Bytes raw)
{
    for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
        if (raw[i] == '\r' && raw[i + 1] != '\n') {
            return true;
        }
    }
    return false;
}

bool printable(Bytes name)
{
    return std::all_of(name.begin(), name.end(), [](std::uint8_t b) { return b >= 0x20 && b < 0x7F; });
}

// Notes of one kind, each about a line: the first few are shown, the rest counted.
class LineNotes {
public:
    explicit LineNotes(std::string more) : more_(std::move(more)) {}
    template <typename Make>
    void add(Make make)
    {
        if (++count_ <= MOST_NOTES_SHOWN) {
            shown_.push_back(make());
        }
    }
    void append_to(std::vector<std::string>& notes) const
    {
        notes.insert(notes.end(), shown_.begin(), shown_.end());
        if (count_ > MOST_NOTES_SHOWN) {
            notes.push_back(std::to_string(count_ - MOST_NOTES_SHOWN) + more_);
        }
    }

private:
    std::string more_;
    std::vector<std::string> shown_;
    std::size_t count_ = 0;
};

// An entry of spi.bin whose value holds line feeds, as the lines tessolan wrote for it.
struct MultiLineEntry {
    Bytes entry;
    std::vector<Bytes> lines;
    bool reported = false;
};

// spi.bin's entries, as tessolan writes them: up to the first NUL pair or the data's end.
struct BaseEntries {
    std::vector<MultiLineEntry> multi_line;
    std::map<std::string, std::size_t, std::less<>> by_name;       // index into multi_line
    std::map<std::string, std::size_t, std::less<>> by_inner_line;  // a line after the first
};

BaseEntries base_entries(Bytes data)
{
    std::set<std::string, std::less<>> single_lines;
    BaseEntries base;
    for (const Bytes entry : environment_entries(data).entries) {
        const auto name = name_of(entry);
        const bool multi = std::find(entry.begin(), entry.end(), '\n') != entry.end() && name && !name->empty() &&
                           std::find(name->begin(), name->end(), '\n') == name->end();
        if (!multi) {
            single_lines.emplace(as_text(entry));
            continue;
        }
        MultiLineEntry lines{entry, {}, false};
        for (Lines split(entry, false); !split.empty();) {
            lines.lines.push_back(split.next().text);
        }
        if (entry.back() == '\n') {
            lines.lines.emplace_back();  // the value ends with a line feed: an empty last line
        }
        base.by_name.try_emplace(std::string(as_text(*name)), base.multi_line.size());
        base.multi_line.push_back(std::move(lines));
    }
    for (std::size_t index = 0; index < base.multi_line.size(); ++index) {
        const auto& lines = base.multi_line[index].lines;
        for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
            if (!line->empty() && !single_lines.contains(as_text(*line))) {
                base.by_inner_line.try_emplace(std::string(as_text(*line)), index);
            }
        }
    }
    return base;
}

// True when the lines from `first` on are the entry's lines, each unchanged; `after` then reads
// on from its last line.
bool whole_copy(const MultiLineEntry& entry, const Line& first, Lines& after)
{
    if (!std::ranges::equal(first.text, entry.lines.front())) {
        return false;
    }
    Lines ahead = after;
    for (auto line = entry.lines.begin() + 1; line != entry.lines.end(); ++line) {
        if (ahead.empty() || !std::ranges::equal(ahead.next().text, *line)) {
            return false;
        }
    }
    after = ahead;
    return true;
}

class Parser {
public:
    Parser(Bytes data, std::int64_t room) : base_(base_entries(data)), room_(room) {}

    ParsedText parse(Bytes text)
    {
        if (text.size() >= BYTE_ORDER_MARK.size() && std::ranges::equal(text.first(BYTE_ORDER_MARK.size()), BYTE_ORDER_MARK)) {
            text = text.subspan(BYTE_ORDER_MARK.size());
            parsed_.notes.emplace_back("UTF-8 byte-order mark at the start dropped");
        }
        const bool windows = line_ends(text);
        std::size_t empty_lines = 0;
        for (Lines lines(text, windows); !lines.empty();) {
            const Line line = lines.next();
            if (holds_inner_carriage_return(line.raw)) {
                carriage_returns_.add([&] { return at(line) + " holds a CR that no LF follows, kept in its entry"; });
            }
            if (line.text.empty()) {
                ++empty_lines;
            } else {
                read_line(line, lines);
            }
        }
        carriage_returns_.append_to(parsed_.notes);
        odd_names_.append_to(parsed_.notes);
        trailing_blanks_.append_to(parsed_.notes);
        joined_.append_to(parsed_.notes);
        if (empty_lines > 0) {
            parsed_.notes.push_back(std::to_string(empty_lines) + (empty_lines == 1 ? " empty line" : " empty lines") +
                                    " skipped (an empty entry would end the environment)");
        }
        if (parsed_.entry_count == 0 && parsed_.error_count == 0) {
            error([] { return std::string("no entry (the board would start without bootcmd)"); });
        }
        return std::move(parsed_);
    }

private:
    static std::string at(const Line& line) { return "line " + std::to_string(line.number); }

    template <typename Make>
    void error(Make make)
    {
        if (++parsed_.error_count <= MOST_ERRORS_SHOWN) {
            parsed_.errors.push_back(make());
        }
    }

    // True when every LF has a CR before it; a file that mixes both keeps its CRs, and says so.
    bool line_ends(Bytes text)
    {
        std::size_t with_cr = 0;
        std::size_t without = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++(i > 0 && text[i - 1] == '\r' ? with_cr : without);
            }
        }
        if (with_cr > 0 && without == 0) {
            parsed_.notes.emplace_back("CR before each LF dropped (Windows line ends)");
            return true;
        }
        if (with_cr > 0) {
            parsed_.notes.push_back(std::to_string(with_cr) + (with_cr == 1 ? " line ends" : " lines end") +
                                    " with CR LF and " + std::to_string(without) +
                                    " with LF alone: each CR kept in its entry");
        }
        return false;
    }

    void read_line(const Line& line, Lines& lines)
    {
        const auto name = name_of(line.text);
        const auto multi = name ? base_.by_name.find(as_text(*name)) : base_.by_name.end();
        if (multi != base_.by_name.end()) {
            MultiLineEntry& entry = base_.multi_line[multi->second];
            if (whole_copy(entry, line, lines)) {
                joined_.add([&] {
                    return "lines " + std::to_string(line.number) + " to " +
                           std::to_string(line.number + entry.lines.size() - 1) + " kept as one entry, \"" +
                           shown_name(*name) + "\", whose value holds line feeds";
                });
                add_entry(entry.entry, *name, line);
            } else {
                edited(entry, line);
            }
            return;
        }
        if (const auto inner = base_.by_inner_line.find(as_text(line.text)); inner != base_.by_inner_line.end()) {
            edited(base_.multi_line[inner->second], line);
            return;
        }
        if (std::find(line.text.begin(), line.text.end(), std::uint8_t{0}) != line.text.end()) {
            error([&] { return at(line) + " holds a NUL byte"; });
        } else if (!name) {
            error([&] { return at(line) + " has no \"=\""; });
        } else if (name->empty()) {
            error([&] { return at(line) + " has an empty name before \"=\""; });
        } else {
            if (!printable(*name)) {
                odd_names_.add([&] { return at(line) + ": the name \"" + shown_name(*name) + "\" holds bytes outside printable ASCII"; });
            }
            if (line.text.back() == ' ' || line.text.back() == '\t') {
                trailing_blanks_.add([&] { return at(line) + " ends with a space or tab, kept as part of the value"; });
            }
            add_entry(line.text, *name, line);
        }
    }

    // A line of an entry with line feeds outside a whole, unchanged copy of it: said once per entry.
    void edited(MultiLineEntry& entry, const Line& line)
    {
        if (std::exchange(entry.reported, true)) {
            return;
        }
        error([&] {
            return at(line) + " edits \"" + shown_name(*name_of(entry.entry)) + "\", a value with line feeds, which cannot be " +
                   "edited as text (restore its " + std::to_string(entry.lines.size()) +
                   " lines, then use fw_setenv on spi-new.bin)";
        });
    }

    void add_entry(Bytes entry, Bytes name, const Line& line)
    {
        ++parsed_.entry_count;
        parsed_.used += static_cast<std::int64_t>(entry.size()) + 1;
        if (parsed_.used > room_) {
            return;  // too big to pack: neither the entry nor its name is needed any more
        }
        parsed_.entries.push_back(entry);
        const auto [earlier, first] = first_set_.try_emplace(std::string(as_text(name)), line.number);
        if (!first) {
            error([&, number = earlier->second] {
                return at(line) + " sets \"" + shown_name(name) + "\" again, first set on line " + std::to_string(number);
            });
        }
    }

    BaseEntries base_;
    std::int64_t room_;
    ParsedText parsed_;
    std::map<std::string, std::size_t, std::less<>> first_set_;
    LineNotes carriage_returns_{" more lines hold a CR that no LF follows, kept in their entries"};
    LineNotes odd_names_{" more names hold bytes outside printable ASCII"};
    LineNotes trailing_blanks_{" more lines end with a space or tab, kept as part of their values"};
    LineNotes joined_{" more values with line feeds kept as one entry each"};
};

}  // namespace

std::optional<Bytes> name_of(Bytes line)
{
    const auto equals = std::find(line.begin(), line.end(), std::uint8_t{'='});
    if (equals == line.end()) {
        return std::nullopt;
    }
    return line.first(static_cast<std::size_t>(equals - line.begin()));
}

std::string shown_name(Bytes name)
{
    std::string text;
    for (const std::uint8_t b : name) {
        text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
    }
    return text;
}

ParsedText parse_environment_text(Bytes text, Bytes data, std::int64_t room)
{
    return Parser(data, room).parse(text);
}

}  // namespace tessolan
