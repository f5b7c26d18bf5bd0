#include "environment_text.hpp"

#include "board/board_import.hpp"
#include "line_notes.hpp"
#include "multi_line_entries.hpp"
#include "text_lines.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace tessolan {

namespace {

// A line of blanks only, or a CR alone in a file with mixed line ends, which an editor shows as
// empty: an empty entry would end the environment there.
bool empty_line(Bytes text)
{
    return std::all_of(text.begin(), text.end(), [](std::uint8_t b) { return blank(b) || b == '\r'; });
}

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

// No line ends with LF but the last, yet a CR ends a line before more text: lines saved with CR
// alone, with or without an LF that an editor added at the end.
bool old_mac_line_ends(const TextLayout& layout)
{
    const Bytes body = layout.body;
    const std::size_t line_feeds = layout.with_cr + layout.without_cr;
    return (line_feeds == 0 || (line_feeds == 1 && body.back() == '\n')) &&
           holds_inner_carriage_return(body.first(body.size() - line_feeds));
}

// True when a CR that no LF follows stands before what reads as an entry's start (blanks, then a
// name and "="): lines saved with CR alone, with a few LF lines among them.
bool carriage_return_before_entry(Bytes body)
{
    for (std::size_t i = 0; i + 1 < body.size(); ++i) {
        if (body[i] != '\r' || body[i + 1] == '\n') {
            continue;
        }
        std::size_t at = i + 1;
        while (at < body.size() && blank(body[at])) {
            ++at;
        }
        const std::size_t name = at;
        while (at < body.size() && !blank(body[at]) && body[at] != '=' && body[at] != '\r' &&
               body[at] != '\n' && body[at] != 0) {
            ++at;
        }
        if (at > name && at < body.size() && body[at] == '=') {
            return true;
        }
    }
    return false;
}

// "; write "bootdelay=0" to set bootdelay": the entry a name that ends with blanks was meant to be
// ("bootdelay = 0"); nothing where a blank stands inside the name.
std::string meant_entry(const ImportedEntry& read)
{
    Bytes name = read.name;
    while (!name.empty() && blank(name.back())) {
        name = name.first(name.size() - 1);
    }
    if (name.empty() || std::any_of(name.begin(), name.end(), blank)) {
        return {};
    }
    Bytes value = read.value;
    while (!value.empty() && blank(value.front())) {
        value = value.subspan(1);
    }
    const std::string shown = shown_name(name);
    return "; write \"" + shown + "=" + shown_name(value) + "\" to set " + shown;
}

std::string at(const Line& line) { return "line " + std::to_string(line.number); }

class Parser {
public:
    Parser(const Entries& entries, std::int64_t room) : multi_line_(entries), room_(room)
    {
        for (const Bytes entry : entries) {
            base_entries_.emplace(as_text(entry));
        }
        mark_is_text_ = !entries.empty() && starts_with_byte_order_mark(entries.front());
    }

    ParsedText parse(Bytes text)
    {
        const TextLayout layout = text_layout(text, mark_is_text_);
        ends_ = layout.ends;
        if (old_mac_line_ends(layout) || carriage_return_before_entry(layout.body)) {
            // One line of the whole file would be one entry holding every setting.
            error([] {
                return std::string(
                    "its lines end with CR alone (old Mac line ends); save it with LF or CR LF line ends");
            });
            return finished();
        }
        if (layout.byte_order_mark) {
            parsed_.notes.emplace_back("UTF-8 byte-order mark at the start dropped");
        }
        if (layout.ends == LineEnds::Windows) {
            parsed_.notes.emplace_back("CR before each LF dropped (Windows line ends)");
        } else if (layout.ends == LineEnds::Mixed) {
            parsed_.notes.push_back(std::to_string(layout.with_cr) +
                                    (layout.with_cr == 1 ? " line ends" : " lines end") + " with CR LF and " +
                                    std::to_string(layout.without_cr) +
                                    " with LF alone: each CR kept in its entry");
        }
        std::size_t empty_lines = 0;
        for (Lines lines(layout.body, layout.ends); !lines.empty();) {
            const Line line = lines.next();
            if (holds_inner_carriage_return(line.raw)) {
                carriage_returns_.add(
                    [&] { return at(line) + " holds a CR that no LF follows, kept in its entry"; });
            }
            if (empty_line(line.text)) {
                ++empty_lines;
            } else {
                read_line(line, lines);
            }
        }
        for (const LineNotes* notes :
             {&carriage_returns_, &leading_blanks_, &blank_names_, &comments_, &odd_names_, &empty_values_,
              &trailing_blanks_, &backslashes_, &joined_}) {
            notes->append_to(parsed_.notes);
        }
        if (empty_lines > 0) {
            parsed_.notes.push_back(std::to_string(empty_lines) +
                                    (empty_lines == 1 ? " empty line" : " empty lines") +
                                    " skipped (an empty entry would end the environment)");
        }
        if (!sets_a_value_ && errors_.count() == 0) {
            error([] { return std::string("no entry (the board would start without bootcmd)"); });
        }
        return finished();
    }

private:
    ParsedText finished()
    {
        parsed_.errors = errors_.shown();
        parsed_.error_count = errors_.count();
        parsed_.imported = imported_variables(parsed_.entries);
        return std::move(parsed_);
    }

    template <typename Make>
    void error(Make make)
    {
        errors_.add(make);
    }

    void read_line(const Line& line, Lines& lines)
    {
        if (const auto name = name_of(line.text)) {
            if (MultiLineEntry* entry = multi_line_.named(*name)) {
                if (whole_copy(*entry, line, lines, ends_)) {
                    joined_.add([&] {
                        return "lines " + std::to_string(line.number) + " to " +
                               std::to_string(line.number + entry->lines.size() - 1) +
                               " kept as one entry, \"" + shown_name(*name) +
                               "\", whose value holds line feeds";
                    });
                    sets_a_value_ = true;
                    store(entry->entry, *name, line, false);
                } else {
                    edited(*entry, line);
                }
                return;
            }
        }
        if (MultiLineEntry* entry = multi_line_.holding(line.text)) {
            edited(*entry, line);
            return;
        }
        if (std::find(line.text.begin(), line.text.end(), std::uint8_t{0}) != line.text.end()) {
            error([&] { return at(line) + " holds a NUL byte"; });
            return;
        }
        const ImportedEntry read = imported_entry(line.text);
        const Bytes rest = line.text.subspan(read.blanks);
        // A line that is one of spi.bin's own entries, unchanged, is read as the board reads it.
        const bool own = base_entries_.contains(as_text(line.text));
        if (read.kind == ImportedEntry::Kind::Comment) {
            comments_.add(
                [&] { return at(line) + " begins with #, which the board reads as a comment and drops"; });
            if (name_of(rest)) {
                store_comment(line.text);
            }
            return;
        }
        if (!name_of(rest)) {
            if (own) {
                store(line.text, read.name, line, true);  // a name alone, which removes it
                return;
            }
            error([&] { return at(line) + " has no \"=\""; });
            return;
        }
        if (read.name.empty()) {
            // "=" alone removes nothing; an empty name before a value fails the board's import.
            error([&] {
                return at(line) +
                       (read.kind == ImportedEntry::Kind::EmptyName
                            ? " has an empty name, which makes the board drop the whole environment"
                            : " has an empty name before \"=\"");
            });
            return;
        }
        note(line, read);
        sets_a_value_ = sets_a_value_ || read.kind == ImportedEntry::Kind::Setting;
        store(line.text, read.name, line, own);
    }

    // What the board reads otherwise than the line stands, and what it keeps that the user may not see.
    void note(const Line& line, const ImportedEntry& read)
    {
        if (read.blanks > 0) {
            leading_blanks_.add([&] {
                return at(line) + " starts with a blank, which the board skips (it reads \"" +
                       shown_name(read.name) + "\")";
            });
        }
        if (std::any_of(read.name.begin(), read.name.end(), blank)) {
            blank_names_.add([&] {
                return at(line) + ": the name \"" + shown_name(read.name) +
                       "\" holds a space or tab, which the board keeps as part of a name of its own" +
                       meant_entry(read);
            });
        }
        if (!printable(read.name)) {
            odd_names_.add([&] {
                return at(line) + ": the name \"" + shown_name(read.name) +
                       "\" holds bytes outside printable ASCII";
            });
        }
        if (read.kind == ImportedEntry::Kind::Removal) {
            empty_values_.add([&] {
                return at(line) + " sets " + shown_name(read.name) +
                       " to nothing, which the board reads as removing it";
            });
        }
        if (blank(line.text.back())) {
            trailing_blanks_.add(
                [&] { return at(line) + " ends with a space or tab, kept as part of the value"; });
        }
        if (std::find(read.value.begin(), read.value.end(), std::uint8_t{'\\'}) != read.value.end() &&
            !base_entries_.contains(as_text(line.text))) {
            backslashes_.add([&] {
                return at(line) + " holds a backslash, which the board drops unless it is doubled (\\\\)";
            });
        }
    }

    // A line of an entry with line feeds outside a whole, unchanged copy of it: said once per entry.
    void edited(MultiLineEntry& entry, const Line& line)
    {
        if (std::exchange(entry.reported, true)) {
            return;
        }
        error([&] {
            return at(line) + " edits \"" + shown_name(*name_of(entry.entry)) +
                   "\", a value with line feeds, which cannot be edited as text (restore its " +
                   std::to_string(entry.lines.size()) + " lines, then use fw_setenv on spi-new.bin)";
        });
    }

    // Counts an entry's bytes, and keeps it while the entries fit the block.
    bool keep(Bytes entry)
    {
        ++parsed_.entry_count;
        parsed_.used += static_cast<std::int64_t>(entry.size()) + 1;
        if (parsed_.used > room_) {
            return false;  // too big to pack: neither the entry nor its name is needed any more
        }
        parsed_.entries.push_back(entry);
        return true;
    }

    void store_comment(Bytes entry) { keep(entry); }

    // A name set again is an error, but where both lines are spi.bin's own, unchanged: the board
    // imports them, the last one winning, and an edit elsewhere must not be blocked by them.
    void store(Bytes entry, Bytes name, const Line& line, bool own)
    {
        if (!keep(entry)) {
            return;
        }
        const auto [earlier, first] =
            first_set_.try_emplace(std::string(as_text(name)), FirstSet{line.number, own});
        if (!first && !(own && earlier->second.own)) {
            error([&, number = earlier->second.line] {
                return at(line) + " sets \"" + shown_name(name) + "\" again, first set on line " +
                       std::to_string(number);
            });
        }
    }

    MultiLineEntries multi_line_;
    std::set<std::string, std::less<>> base_entries_;
    std::int64_t room_;
    LineEnds ends_ = LineEnds::Unix;
    ParsedText parsed_;
    bool sets_a_value_ = false;
    FirstShown<std::string> errors_;
    struct FirstSet {
        std::size_t line = 0;
        bool own = false;  // the line is one of spi.bin's own entries
    };
    std::map<std::string, FirstSet, std::less<>> first_set_;
    bool mark_is_text_ = false;
    LineNotes carriage_returns_{" more lines hold a CR that no LF follows, kept in their entries"};
    LineNotes leading_blanks_{" more lines start with a blank, which the board skips"};
    LineNotes blank_names_{" more names hold a space or tab, which the board keeps as part of their names"};
    LineNotes comments_{" more lines begin with #, which the board reads as comments and drops"};
    LineNotes odd_names_{" more names hold bytes outside printable ASCII"};
    LineNotes empty_values_{" more lines set a name to nothing, which the board reads as removing it"};
    LineNotes trailing_blanks_{" more lines end with a space or tab, kept as part of their values"};
    LineNotes backslashes_{" more lines hold a backslash, which the board drops unless it is doubled (\\\\)"};
    LineNotes joined_{" more values with line feeds kept as one entry each"};
};

}  // namespace

ParsedText parse_environment_text(Bytes text, const Entries& base, std::int64_t room)
{
    return Parser(base, room).parse(text);
}

ParsedText parse_environment_text(Bytes text, const BoardEnvironment& board)
{
    return parse_environment_text(text, board.entries.entries, board.room());
}

}  // namespace tessolan
