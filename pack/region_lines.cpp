#include "region_lines.hpp"

#include "board/file_names.hpp"
#include "board/report.hpp"
#include "env_text/edit_effects.hpp"
#include "env_text/environment_changes.hpp"
#include "files/earlier_file.hpp"

#include <algorithm>

namespace tessolan {

namespace {

// A CRC-32 is given with all its eight hex digits.
constexpr int CHECKSUM_DIGITS = 8;

using Lines = std::vector<std::string>;

// What every wording reads beside its finding.
struct Wording {
    std::string_view name;  // the part's
    const BoardEnvironment& board;
    std::string line(std::string_view text) const { return part_line(name, text); }
    std::string refusal(std::string_view reason) const { return line(" not packed: ").append(reason); }
};

void say(const found::TextNote& note, const Wording& w, Lines& lines)
{
    lines.push_back(w.line(": ").append(note.text));
}

void say(const found::NoClosingNul&, const Wording& w, Lines& lines)
{
    lines.push_back(w.line(": spi.bin's environment fills its ") + hex(w.board.size) +
                    " bytes with no closing NUL (fw_printenv rejects it); an edit must free at least 1 byte");
}

void say(const found::ObsoleteBlock&, const Wording& w, Lines& lines)
{
    lines.push_back(w.line(": spi.bin's environment at ") + hex(ENV_BLOCK_OFFSET) +
                    " is marked obsolete and no newer copy is in spi.bin; the board may keep one elsewhere; "
                    "the new one is marked current");
}

void say(const found::ErasedFlag&, const Wording& w, Lines& lines)
{
    lines.push_back(w.line(": spi.bin's environment at ") + hex(ENV_BLOCK_OFFSET) + " has the erased flag " +
                    hex_byte(ERASED_BYTE) + "; the new one is marked current (" + hex_byte(ACTIVE_FLAG) +
                    ")");
}

void say(const found::EntriesChange& change, const Wording& w, Lines& lines)
{
    const Lines changes = environment_changes(w.board.imported, change.after);
    const Lines effects = edit_effects(w.board.imported, change.after);
    lines.insert(lines.end(), changes.begin(), changes.end());
    lines.insert(lines.end(), effects.begin(), effects.end());
}

void say(const found::Failure& failure, const Wording& w, Lines& lines)
{
    lines.push_back(w.refusal(failure.status.reason()));
}

void say(const found::NotAFile& part, const Wording& w, Lines& lines)
{
    lines.push_back(w.refusal(what_it_is(part.kind)));
}

void say(const found::EmptyPart&, const Wording& w, Lines& lines)
{
    lines.push_back(w.refusal("the file is empty (delete it to keep the region from spi.bin)"));
}

void say(const found::PartTooLong& part, const Wording& w, Lines& lines)
{
    lines.push_back(w.refusal(hex(part.length) + " bytes, " + hex(part.length - part.room) +
                              " more than its " + hex(part.room)));
}

void say(const found::TextTooLong& text, const Wording& w, Lines& lines)
{
    lines.push_back(w.refusal(hex(text.length) + " bytes, far more than the " + hex(w.board.room()) +
                              " an environment holds"));
}

void say(const found::TextError& error, const Wording& w, Lines& lines)
{
    lines.push_back(w.refusal(error.text));
}

void say(const found::MoreErrors& more, const Wording& w, Lines& lines)
{
    lines.push_back(w.refusal(std::to_string(more.count) + " more errors"));
}

void say(const found::NoRoom& entries, const Wording& w, Lines& lines)
{
    lines.push_back(w.refusal("the entries take " + hex(entries.used) + " bytes, " +
                              hex(entries.used - entries.room) + " more than the " + hex(entries.room) +
                              " there is room for"));
}

void say(const found::TooManyCopies&, const Wording& w, Lines& lines)
{
    lines.push_back(w.refusal("spi.bin holds environment copies at " + copies_listed(w.board) +
                              ", more than a board keeps (change it with fw_setenv and a configuration that "
                              "names the board's two)"));
}

void say(const found::NotBooted& not_booted, const Wording& w, Lines& lines)
{
    lines.push_back(w.refusal(boot_problem_text(not_booted.problem)));
}

void say(const found::BootsBrought& brought, const Wording& w, Lines& lines)
{
    lines.push_back(w.refusal(std::string(brought.by_older_rule ? OLDER_BOOT_LOADERS : "the board")
                                  .append(" would boot the block it brings at ")
                                  .append(hex(brought.offset))
                                  .append(w.board.format == EnvironmentFormat::None
                                              ? " in place of its built-in environment"
                                              : " in place of spi.bin's environment copies")));
}

void say(const found::Absent&, const Wording& w, Lines& lines)
{
    lines.push_back(w.line(" absent, region kept from spi.bin"));
}

void say(const found::ImportFails& failing, const Wording&, Lines& lines)
{
    lines.push_back(failing_import_line(failing.entry));
}

void say(const found::EnvironmentPacked& packed, const Wording& w, Lines& lines)
{
    const BoardEnvironment& board = w.board;
    std::string line = w.line(" packed: ") + std::to_string(packed.entry_count) +
                       (packed.entry_count == 1 ? " entry in " : " entries in ") + hex(packed.used);
    if (board.size_unknown()) {
        line +=
            " bytes, its checksum holding at every size from " + hex(packed.first_size) + " to " +
            hex(board.size) +
            (board.format == EnvironmentFormat::None ? " (spi.bin's size is unknown; the data from " +
                                                           hex(ENV_DATA_OFFSET) + ", after a flag byte)"
             : board.made_for_any_size() ? std::string(" (as spi.bin's, made for a board of unknown size)")
                                         : " (as spi.bin's holds at " + sizes_listed(board) + ")");
    } else {
        line += " of " + hex(w.board.room()) + " bytes, checksum " + hex(packed.checksum, CHECKSUM_DIGITS);
    }
    lines.push_back(std::move(line));
}

void say(const found::BinaryPacked& packed, const Wording& w, Lines& lines)
{
    const std::int64_t part_end = packed.start + packed.length;
    if (packed.data_end > part_end) {
        lines.push_back(w.line(": spi.bin holds data from ") + hex(part_end) + " up to " +
                        hex(packed.data_end - 1) + " after the part, kept (a part of " +
                        hex(packed.data_end - packed.start) + " bytes replaces it)");
    }
    std::string line = w.line(" packed: ") + hex(packed.length) + " bytes";
    if (part_end < packed.end) {
        line += ", spi.bin's bytes kept from " + hex(part_end) + " to the region's end at " + hex(packed.end);
    }
    lines.push_back(std::move(line));
}

void say(const found::RepackedOver& over, const Wording& w, Lines& lines)
{
    lines.push_back(w.line(": covers the environment copy at ") + hex(over.offset) +
                    (over.booted ? ", which the board boots" : "") +
                    "; the board will boot spi.bin's entries from " + hex(ENV_BLOCK_OFFSET) +
                    ", packed there again" +
                    (over.older_boots_other ? std::string("; boards with ")
                                                  .append(OLDER_BOOT_LOADERS)
                                                  .append(" will boot other entries than before")
                                            : std::string()));
}

void say(const found::CoversCopy& copy, const Wording& w, Lines& lines)
{
    lines.push_back(w.line(": covers the environment copy at ") + hex(copy.offset) +
                    ", which the board no longer reads as it was");
}

void say(const found::FlagSet& set, const Wording& w, Lines& lines)
{
    lines.push_back(w.line(": byte ") + hex(set.offset + static_cast<std::int64_t>(COPY_FLAG_INDEX)) +
                    " set from " + hex_byte(set.flag) + " to " + hex_byte(OBSOLETE_FLAG) +
                    " (the flag of the environment copy there); the rest kept from spi.bin");
}

void say(const found::CopyMarked& marked, const Wording& w, Lines& lines)
{
    lines.push_back(w.line(": the copy at ") + hex(marked.offset) + " marked obsolete (flag " +
                    hex_byte(marked.flag) + " to " + hex_byte(OBSOLETE_FLAG) +
                    "); the board boots the new one at " + hex(ENV_BLOCK_OFFSET));
}

void say(const found::BringsBlock& block, const Wording& w, Lines& lines)
{
    // Appended from a view, so that the text stays whole in the program.
    constexpr std::string_view HOLDS = " that holds as an environment copy (flag ";
    lines.push_back(w.line(": brings a block at ")
                        .append(hex(block.offset))
                        .append(HOLDS)
                        .append(hex_byte(block.flag))
                        .append(")"));
}

void say(const found::OtherOld&, const Wording& w, Lines& lines)
{
    const std::string name(w.name);
    lines.push_back(w.line(": ") + name + std::string(EARLIER_SUFFIX) +
                    " beside it holds other bytes (kept when tessolan ran again); rename it to " + name +
                    " to pack it");
}

// Each finding of `region` said when `when`, in the order found.
void say_all(const Region& region, Said when, const Wording& w, Lines& lines)
{
    for (const Finding& finding : region.findings) {
        if (said_when(finding) == when) {
            std::visit([&](const auto& kind) { say(kind, w, lines); }, finding);
        }
    }
}

}  // namespace

std::vector<std::string> region_lines(const Region& region, const BoardEnvironment& board)
{
    const Wording w{region.name, board};
    Lines lines;
    say_all(region, Said::First, w, lines);
    switch (verdict(region)) {
    case Region::Outcome::Failed:
        // The lines that name what a part brings go before the reason it is refused for it.
        if (std::ranges::any_of(region.findings, [](const Finding& finding) {
                return std::holds_alternative<found::BootsBrought>(finding);
            })) {
            say_all(region, Said::After, w, lines);
        }
        say_all(region, Said::Refusing, w, lines);
        return lines;
    case Region::Outcome::Kept:
        if (std::ranges::none_of(region.findings, [](const Finding& finding) {
                return std::holds_alternative<found::Absent>(finding);
            })) {
            lines.push_back(w.line(" unchanged"));
        }
        say_all(region, Said::WhenKept, w, lines);
        break;
    case Region::Outcome::Packed:
        say_all(region, Said::WhenPacked, w, lines);
        break;
    }
    say_all(region, Said::After, w, lines);
    return lines;
}

std::string environment_verdict(const BoardEnvironment& board)
{
    const std::string block = hex(ENV_BLOCK_OFFSET);
    const std::string size = hex(board.size);
    if (board.format == EnvironmentFormat::None) {
        return " spi.bin environment checksum does not match (the board starts with its built-in environment)";
    }
    if (board.too_many()) {
        return " spi.bin environment: more copies than a board keeps, at " + copies_listed(board);
    }
    if (board.first && board.size_unknown()) {
        return " spi.bin environment checksum matches at " + sizes_listed(board) +
               (board.made_for_any_size() ? " (a block made for a board of unknown size)"
                                          : " (the board's size is not known from it)");
    }
    if (board.format == EnvironmentFormat::Single) {
        return " spi.bin environment checksum matches over " + size + " bytes from " + hex(ENV_FLAG_OFFSET) +
               " (no flag byte)";
    }
    if (!board.first) {
        return " spi.bin environment checksum does not match at " + block + "; the board boots its copy at " +
               hex(board.booted->offset) + " (" + size + " bytes)";
    }
    if (!board.others.empty()) {
        return " spi.bin environment: two copies of " + size + " bytes, at " + copies_listed(board) +
               "; the board boots the one at " + hex(board.booted->offset);
    }
    if (board.size == ENV_BLOCK_SIZE) {
        return " spi.bin environment checksum matches";
    }
    return " spi.bin environment checksum matches over " + size + " bytes (the board's environment size)";
}

}  // namespace tessolan
