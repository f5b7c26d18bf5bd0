// How env_uboot's text is read back into entries: each line rule, the notes and errors, values
// with line feeds, and texts over bases of their own. Each case is read by the parser alone, then
// packed by the packer's environment region, whose lines it words.

#include "environment_blocks.hpp"
#include "environment_images.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace tessolan::testing {
namespace {

using namespace std::string_literals;

const ByteVector BASE_BLOCK = block_of(std::string_view("a=1\0b=2\0\0", 9), 0x07);

// A Text gives the case's name, the text as edited, the entries to be packed and the report lines
// in their order. Both tests below run over the same list, so a new case must hold for the
// parser's notes and errors as well as for the region's lines.
class PackedText : public ::testing::TestWithParam<Text> {};

// The CR rule weighs the whole text before any single line: one CR is dropped before each LF only
// if no LF stands without one. So "a=1\r\nb=3\r\n" gives the values 1 and 3, while in
// "a=1\r\nb=3\n" the one bare LF makes the first value "1\r". A CR at the very end, with no LF
// after it, stays in its entry under either rule.
TEST_P(PackedText, IsReadIntoItsEntriesNotesAndErrors) { expect_parsed(BASE_BLOCK, GetParam()); }

// Changes are judged by what the board would read, not by the bytes. A tab before a=1, or a single
// backslash before its value, still reads as a=1 and keeps the block, while a doubled backslash
// reads as one and counts as a change. Once something has changed, an entry is packed as typed: "
// a=5" goes in with its blank.
TEST_P(PackedText, IsPackedOrRefusedWithItsLines) { expect_packed_or_refused(BASE_BLOCK, GetParam()); }

// The s suffix keeps the NULs inside a literal. The byte-order mark is a literal of its own where
// a or b follows, because a hex escape would take that letter as another digit. For the size
// limit, "a=" with 0xFFFB - 4 letters, the entry's NUL and the closing NUL make exactly 0xFFFB
// bytes and fit; one more letter gives 0xFFFC and is refused. A comment line with "=" is packed as
// typed, one without it is left out. Reported line numbers count the skipped empty lines too.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackedText,
    ::testing::Values(
        Text{"EditedEntry", "a=2\nb=2\n", "a=2\0b=2\0\0"s, {" env_uboot: changed a"}},
        Text{"LastLineWithoutLineFeed", "a=1\nb=3", "a=1\0b=3\0\0"s, {" env_uboot: changed b"}},
        Text{"WindowsLineEnds",
             "a=1\r\nb=3\r\n",
             "a=1\0b=3\0\0"s,
             {" env_uboot: CR before each LF dropped (Windows line ends)", " env_uboot: changed b"}},
        Text{"ValueEndingWithCrInAUnixFile",
             "a=1\r\nb=3\n",
             "a=1\r\0b=3\0\0"s,
             {" env_uboot: 1 line ends with CR LF and 1 with LF alone: each CR kept in its entry",
              " env_uboot: changed a, b"}},
        Text{"ValueEndingWithCrInAWindowsFile",
             "a=1\r\r\nb=3\r\n",
             "a=1\r\0b=3\0\0"s,
             {" env_uboot: CR before each LF dropped (Windows line ends)",
              " env_uboot: line 1 holds a CR that no LF follows, kept in its entry",
              " env_uboot: changed a, b"}},
        Text{"CrEndingTheLastLineWithoutLf", "a=1\nb=3\r", "a=1\0b=3\r\0\0"s, {" env_uboot: changed b"}},
        Text{"CarriageReturnInsideAValueStays",
             "a=1\rx\nb=3\n",
             "a=1\rx\0b=3\0\0"s,
             {" env_uboot: line 1 holds a CR that no LF follows, kept in its entry",
              " env_uboot: changed a, b"}},
        Text{
            "OldMacLineEndsAreRefused",
            "a=1\rb=3\r",
            "",
            {" env_uboot not packed: its lines end with CR alone (old Mac line ends); save it with LF or CR LF "
             "line ends"}},
        Text{
            "OldMacLineEndsWithAFinalLfAreRefused",
            "a=1\rb=3\r\n",
            "",
            {" env_uboot not packed: its lines end with CR alone (old Mac line ends); save it with LF or CR LF "
             "line ends"}},
        Text{
            "OldMacLineEndsWithAFinalLfAloneAreRefused",
            "a=1\rb=3\n",
            "",
            {" env_uboot not packed: its lines end with CR alone (old Mac line ends); save it with LF or CR LF "
             "line ends"}},
        Text{"ByteOrderMark",
             "\xEF\xBB\xBF"
             "a=1\nb=3\n",
             "a=1\0b=3\0\0"s,
             {" env_uboot: UTF-8 byte-order mark at the start dropped", " env_uboot: changed b"}},
        Text{"ByteOrderMarkInTheMiddle",
             "a=1\n\xEF\xBB\xBF"
             "b=3\n",
             "a=1\0\xEF\xBB\xBF"
             "b=3\0\0"s,
             {" env_uboot: line 2: the name \"???b\" holds bytes outside printable ASCII",
              " env_uboot: added ???b", " env_uboot: removed b"}},
        Text{"EmptyLines",
             "\na=1\n\n\nb=3\n",
             "a=1\0b=3\0\0"s,
             {" env_uboot: 3 empty lines skipped (an empty entry would end the environment)",
              " env_uboot: changed b"}},
        Text{"OnlyAByteOrderMarkAndEmptyLines",
             "\xEF\xBB\xBF\r\n\r\n",
             "",
             {" env_uboot: UTF-8 byte-order mark at the start dropped",
              " env_uboot: CR before each LF dropped (Windows line ends)",
              " env_uboot: 2 empty lines skipped (an empty entry would end the environment)",
              " env_uboot not packed: no entry (the board would start without bootcmd)"}},
        Text{"ValueWithEqualsAndHighBytes",
             "bootargs=a=b \xC3\xA9\n",
             "bootargs=a=b \xC3\xA9\0\0"s,
             {" env_uboot: added bootargs", " env_uboot: removed a, b"}},
        Text{"ValuesEndingWithASpaceOrATab",
             "a=1 \nb=\t\n",
             "a=1 \0b=\t\0\0"s,
             {" env_uboot: line 1 ends with a space or tab, kept as part of the value",
              " env_uboot: line 2 ends with a space or tab, kept as part of the value",
              " env_uboot: changed a, b"}},
        Text{"SameEntriesResaved",
             "\xEF\xBB\xBF"
             "a=1\r\n\r\nb=2\r\n",
             "",
             {" env_uboot: UTF-8 byte-order mark at the start dropped",
              " env_uboot: CR before each LF dropped (Windows line ends)",
              " env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot unchanged"}},
        Text{
            "LineWithoutEquals", "a=1\nbootdelay\nc=3\n", "", {" env_uboot not packed: line 2 has no \"=\""}},
        Text{
            "EmptyName",
            "=1\n",
            "",
            {" env_uboot not packed: line 1 has an empty name, which makes the board drop the whole environment"}},
        Text{
            "EmptyNameAfterABlank",
            " =x\n",
            "",
            {" env_uboot not packed: line 1 has an empty name, which makes the board drop the whole environment"}},
        Text{"EqualsAlone", "a=1\n=\n", "", {" env_uboot not packed: line 2 has an empty name before \"=\""}},
        Text{"BlankBeforeAName",
             " a=5\nb=2\n",
             " a=5\0b=2\0\0"s,
             {" env_uboot: line 1 starts with a blank, which the board skips (it reads \"a\")",
              " env_uboot: changed a"}},
        Text{"BlankBeforeANameTheBoardReadsAsBefore",
             "\ta=1\nb=2\n",
             "",
             {" env_uboot: line 1 starts with a blank, which the board skips (it reads \"a\")",
              " env_uboot unchanged"}},
        Text{"NameSetTwiceOnceTheBlankIsGone",
             "a=1\n a=2\nb=2\n",
             "",
             {" env_uboot: line 2 starts with a blank, which the board skips (it reads \"a\")",
              " env_uboot not packed: line 2 sets \"a\" again, first set on line 1"}},
        Text{"CommentTheBoardDrops",
             "#saved=today\na=1\nb=2\n",
             "",
             {" env_uboot: line 1 begins with #, which the board reads as a comment and drops",
              " env_uboot unchanged"}},
        Text{"CommentedOutEntry",
             "  #a=1\nb=2\n",
             "  #a=1\0b=2\0\0"s,
             {" env_uboot: line 1 begins with #, which the board reads as a comment and drops",
              " env_uboot: removed a"}},
        Text{"CommentWithoutEquals",
             "# saved from the board\na=3\nb=2\n",
             "a=3\0b=2\0\0"s,
             {" env_uboot: line 1 begins with #, which the board reads as a comment and drops",
              " env_uboot: changed a"}},
        Text{"CommentsAlone",
             "#a=1\n#b\n",
             "",
             {" env_uboot: line 1 begins with #, which the board reads as a comment and drops",
              " env_uboot: line 2 begins with #, which the board reads as a comment and drops",
              " env_uboot not packed: no entry (the board would start without bootcmd)"}},
        Text{"EmptyValue",
             "a=\nb=2\n",
             "a=\0b=2\0\0"s,
             {" env_uboot: line 1 sets a to nothing, which the board reads as removing it",
              " env_uboot: removed a"}},
        Text{"RemovalsAlone",
             "a=\nb=\n",
             "",
             {" env_uboot: line 1 sets a to nothing, which the board reads as removing it",
              " env_uboot: line 2 sets b to nothing, which the board reads as removing it",
              " env_uboot not packed: no entry (the board would start without bootcmd)"}},
        Text{"EmptyValueOfANameSpiBinLacks",
             "a=1\nb=2\nc=\n",
             "",
             {" env_uboot: line 3 sets c to nothing, which the board reads as removing it",
              " env_uboot unchanged"}},
        Text{"Backslash",
             "a=c:\\d\nb=2\n",
             "a=c:\\d\0b=2\0\0"s,
             {" env_uboot: line 1 holds a backslash, which the board drops unless it is doubled (\\\\)",
              " env_uboot: changed a"}},
        Text{"DoubledBackslashTheBoardReadsAsOne",
             "a=\\\\1\nb=2\n",
             "a=\\\\1\0b=2\0\0"s,
             {" env_uboot: line 1 holds a backslash, which the board drops unless it is doubled (\\\\)",
              " env_uboot: changed a"}},
        Text{"EscapedValueTheBoardReadsAsBefore",
             "a=\\1\nb=2\n",
             "",
             {" env_uboot: line 1 holds a backslash, which the board drops unless it is doubled (\\\\)",
              " env_uboot unchanged"}},
        Text{"CrAloneInAFileWithMixedLineEnds",
             "a=1\r\n\r\nb=3\n",
             "a=1\r\0b=3\0\0"s,
             {" env_uboot: 2 lines end with CR LF and 1 with LF alone: each CR kept in its entry",
              " env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot: changed a, b"}},
        Text{"BlanksAlone",
             "a=1\n \t \nb=3\n",
             "a=1\0b=3\0\0"s,
             {" env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot: changed b"}},
        Text{"OnlyAByteOrderMark",
             "\xEF\xBB\xBF",
             "",
             {" env_uboot: UTF-8 byte-order mark at the start dropped",
              " env_uboot not packed: no entry (the board would start without bootcmd)"}},
        Text{"CrEndingTheLastLineOfAWindowsFile",
             "a=1\r\nb=3\r",
             "a=1\0b=3\r\0\0"s,
             {" env_uboot: CR before each LF dropped (Windows line ends)", " env_uboot: changed b"}},
        Text{
            "CrJustBeforeTheLastByte",
            "a=1\nb=\rx",
            "a=1\0b=\rx\0\0"s,
            {" env_uboot: line 2 holds a CR that no LF follows, kept in its entry", " env_uboot: changed b"}},
        Text{"NulByte", "a=1\nb=\0x\n"s, "", {" env_uboot not packed: line 2 holds a NUL byte"}},
        Text{"NameSetTwice",
             "a=1\nb=2\n\na=3\n",
             "",
             {" env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot not packed: line 4 sets \"a\" again, first set on line 1"}},
        Text{
            "EveryErrorIsSaid",
            "x\n=y\n",
            "",
            {" env_uboot not packed: line 1 has no \"=\"",
             " env_uboot not packed: line 2 has an empty name, which makes the board drop the whole environment"}},
        Text{"EntriesThatJustFit",
             "a=" + std::string(0xFFFB - 4, 'v') + "\n",
             "a=" + std::string(0xFFFB - 4, 'v') + "\0\0"s,
             {" env_uboot: changed a", " env_uboot: removed b"}},
        Text{
            "EntriesOneByteTooMany",
            "a=" + std::string(0xFFFB - 3, 'v') + "\n",
            "",
            {" env_uboot not packed: the entries take 0xFFFC bytes, 0x1 more than the 0xFFFB there is room for"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackedText, ManyErrorsAreCutShortButTheSizeIsAlwaysSaid)
{
    std::string text;
    for (int i = 0; i < 25; ++i) {
        text += "junk\n";
    }
    WordedRegion region = region_of(BASE_BLOCK, part_of(bytes_of(text)));
    ASSERT_EQ(region_lines(region).size(), 11U);
    EXPECT_EQ(region_lines(region).back(), " env_uboot not packed: 15 more errors");

    region = region_of(BASE_BLOCK, part_of(bytes_of(text + "a=" + std::string(0xFFFB, 'v') + "\n")));
    ASSERT_EQ(region_lines(region).size(), 12U);
    EXPECT_EQ(region_lines(region)[10], " env_uboot not packed: 15 more errors");
    EXPECT_EQ(
        region_lines(region)[11],
        " env_uboot not packed: the entries take 0xFFFF bytes, 0x4 more than the 0xFFFB there is room for");
}

TEST(PackedText, NotesOfOneKindAndNamesOfAChangeAreCutShort)
{
    std::string text;
    std::vector<std::string> report;
    for (int i = 1; i <= 12; ++i) {
        text += "v" + std::to_string(i) + "=\r. \n";
    }
    for (int i = 1; i <= 10; ++i) {
        report.push_back(" env_uboot: line " + std::to_string(i) +
                         " holds a CR that no LF follows, kept in its entry");
    }
    report.emplace_back(" env_uboot: 2 more lines hold a CR that no LF follows, kept in their entries");
    for (int i = 1; i <= 10; ++i) {
        report.push_back(" env_uboot: line " + std::to_string(i) +
                         " ends with a space or tab, kept as part of the value");
    }
    report.emplace_back(" env_uboot: 2 more lines end with a space or tab, kept as part of their values");
    report.emplace_back(" env_uboot: added v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, and 2 more");
    report.emplace_back(" env_uboot: removed a, b");

    const WordedRegion region = region_of(BASE_BLOCK, part_of(bytes_of(text)));
    ASSERT_EQ(verdict(region), Region::Outcome::Packed);
    std::vector<std::string> lines = region_lines(region);
    lines.pop_back();  // the packed line
    EXPECT_EQ(lines, report);
}

// A base whose "script" holds line feeds, an empty line among them; tessolan writes it as the
// lines 2 to 5 of "a=1\nscript=echo hi\nsetenv bootargs console\n\nboot\nb=2\n".
const std::string SCRIPT = "script=echo hi\nsetenv bootargs console\n\nboot";
const ByteVector SCRIPT_BLOCK = block_of("a=1\0"s + SCRIPT + "\0b=2\0\0"s, 0x07);

// A LF inside a value looks just like the end of a line in the text, so only the base can tell
// which lines belong together. They are joined when all of them stand unchanged, one after
// another.
class MultiLineValue : public ::testing::TestWithParam<Text> {};

// The parser is given the base block as well as the text for this reason: from the text alone
// "setenv bootargs console" would be a line without "=".
TEST_P(MultiLineValue, IsReadBackWholeOnlyWhenItsLinesStandUnchanged)
{
    expect_parsed(SCRIPT_BLOCK, GetParam());
}

// Moving or removing the value whole is allowed, since no line of it is left in doubt. A change to
// some of its lines refuses the whole text, because the end of the new value could not be told
// from the next entry.
TEST_P(MultiLineValue, JoinsBackOnlyWhenItsLinesStandUnchanged)
{
    expect_packed_or_refused(SCRIPT_BLOCK, GetParam());
}

// The numbers 2 to 5 hold only while a single line stands before the script. Cases that put it
// elsewhere word their own line, such as 3 to 6 after two lines.
const std::string JOINED =
    " env_uboot: lines 2 to 5 kept as one entry, \"script\", whose value holds line feeds";
// This is the tail of an error, so that each case can put its own line number before it. The 4
// lines include the empty one: three LFs in the value part it into four lines.
const std::string EDITED =
    "\"script\", a value with line feeds, which cannot be edited as text (restore its 4 "
    "lines, then use fw_setenv on spi-new.bin)";

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiLineValue,
    ::testing::Values(
        Text{"UnchangedWithAnEditElsewhere",
             "a=5\n" + SCRIPT + "\nb=2\n",
             "a=5\0"s + SCRIPT + "\0b=2\0\0"s,
             {JOINED, " env_uboot: changed a"}},
        Text{"SavedWithWindowsLineEnds",
             "a=5\r\nscript=echo hi\r\nsetenv bootargs console\r\n\r\nboot\r\nb=2\r\n",
             "a=5\0"s + SCRIPT + "\0b=2\0\0"s,
             {" env_uboot: CR before each LF dropped (Windows line ends)", JOINED, " env_uboot: changed a"}},
        Text{"MovedWhole",
             "b=2\na=1\n" + SCRIPT + "\n",
             "b=2\0a=1\0"s + SCRIPT + "\0\0"s,
             {" env_uboot: lines 3 to 6 kept as one entry, \"script\", whose value holds line feeds",
              " env_uboot: the same entries in another order"}},
        Text{"RemovedWhole", "a=1\nb=2\n", "a=1\0b=2\0\0"s, {" env_uboot: removed script"}},
        Text{"FirstLineEdited",
             "a=1\nscript=echo ho\nsetenv bootargs console\n\nboot\nb=2\n",
             "",
             {" env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot not packed: line 2 edits " + EDITED}},
        Text{"ReplacedByOneLine",
             "a=1\nscript=boot\nb=2\n",
             "",
             {" env_uboot not packed: line 2 edits " + EDITED}},
        Text{"InnerLineEdited",
             "a=1\nscript=echo hi\nsetenv bootargs tty\n\nboot\nb=2\n",
             "",
             {" env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot not packed: line 2 edits " + EDITED, " env_uboot not packed: line 3 has no \"=\""}},
        Text{"FirstLineRemoved",
             "a=1\nsetenv bootargs console\n\nboot\nb=2\n",
             "",
             {" env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot not packed: line 2 edits " + EDITED}},
        Text{"LastLineRemoved",
             "a=1\nscript=echo hi\nsetenv bootargs console\n\nb=2\n",
             "",
             {" env_uboot: 1 empty line skipped (an empty entry would end the environment)",
              " env_uboot not packed: line 2 edits " + EDITED}},
        Text{"CopiedTwice",
             "a=1\n" + SCRIPT + "\n" + SCRIPT + "\nb=2\n",
             "",
             {JOINED, " env_uboot: lines 6 to 9 kept as one entry, \"script\", whose value holds line feeds",
              " env_uboot not packed: line 6 sets \"script\" again, first set on line 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts over bases of their own: values that end with a LF, that hold CR LF, whose later line is
// another entry, and a name spi.bin sets twice.
struct OverBase {
    std::string base;  // the entries, each ended by NUL, and the closing NUL
    Text text;
    // GoogleTest finds this through the argument's type and prints the case's name on a failure
    // instead of its raw bytes.
    friend void PrintTo(const OverBase& value, std::ostream* out) { *out << value.text.name; }
};

// Each case brings its base because the same text can be right over one and wrong over another:
// "a=1\na=2" passes where spi.bin itself sets a twice, and is refused where the second line is the
// user's.
class TextOverItsBase : public ::testing::TestWithParam<OverBase> {};

TEST_P(TextOverItsBase, IsReadIntoItsEntriesNotesAndErrors)
{
    expect_parsed(block_of(GetParam().base, 0x07), GetParam().text);
}

// For a name set twice the last value counts, as it does for the board. A base of a=1, a=2, b=1
// therefore equals the text "a=2\nb=1\n", and the block is kept although one entry is gone.
TEST_P(TextOverItsBase, IsPackedOrRefusedWithItsLines)
{
    expect_packed_or_refused(block_of(GetParam().base, 0x07), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextOverItsBase,
    ::testing::Values(
        OverBase{"a=1\0s=x\n\n\0\0"s,
                 Text{"ValueEndingWithLineFeedsKeepsThem",
                      "a=2\ns=x\n\n\n",
                      "a=2\0s=x\n\n\0\0"s,
                      {" env_uboot: lines 2 to 4 kept as one entry, \"s\", whose value holds line feeds",
                       " env_uboot: changed a"}}},
        OverBase{
            "a=1\0s=x\n\0\0"s,
            Text{
                "EmptyLastLineOfAValueRemoved",
                "a=2\ns=x\nb=1\n",
                "",
                {" env_uboot not packed: line 2 edits \"s\", a value with line feeds, which cannot be edited as "
                 "text (restore its 2 lines, then use fw_setenv on spi-new.bin)"}}},
        OverBase{"a=1\0script=echo a\r\necho b\0\0"s,
                 Text{"CrLfInAValueResavedWithWindowsLineEnds",
                      "a=1\r\nscript=echo a\r\necho b\r\n",
                      "",
                      {" env_uboot: CR before each LF dropped (Windows line ends)",
                       " env_uboot: lines 2 to 3 kept as one entry, \"script\", whose value holds line feeds",
                       " env_uboot unchanged"}}},
        OverBase{"a=1\0script=echo a\r\necho b\0\0"s,
                 Text{"CrLfInAValueKeptWithAnEditElsewhere",
                      "a=2\r\nscript=echo a\r\r\necho b\r\n",
                      "a=2\0script=echo a\r\necho b\0\0"s,
                      {" env_uboot: CR before each LF dropped (Windows line ends)",
                       " env_uboot: line 2 holds a CR that no LF follows, kept in its entry",
                       " env_uboot: lines 2 to 3 kept as one entry, \"script\", whose value holds line feeds",
                       " env_uboot: changed a"}}},
        OverBase{
            "a=1\0script=echo a\r\necho b\0\0"s,
            Text{"CrLfInAValueEdited",
                 "a=1\r\nscript=echo A\r\necho b\r\n",
                 "",
                 {" env_uboot: CR before each LF dropped (Windows line ends)",
                  " env_uboot not packed: line 2 edits \"script\", a value with line feeds, which cannot be "
                  "edited as text (restore its 2 lines, then use fw_setenv on spi-new.bin)"}}},
        OverBase{"s=echo\nb=2\0b=2\0\0"s,
                 Text{"LaterLineOfAValueThatIsAnotherEntry",
                      "b=2\ns=echo\nb=2\n",
                      "b=2\0s=echo\nb=2\0\0"s,
                      {" env_uboot: lines 2 to 3 kept as one entry, \"s\", whose value holds line feeds",
                       " env_uboot: the same entries in another order"}}},
        OverBase{"a=1\0a=2\0b=1\0\0"s, Text{"NameSpiBinSetsTwiceComparedWithItsLastValue",
                                            "a=2\nb=2\n",
                                            "a=2\0b=2\0\0"s,
                                            {" env_uboot: changed b"}}},
        OverBase{
            "a=1\0a=2\0b=1\0\0"s,
            Text{"NameSpiBinSetsTwiceGoneWithTheSameVariables", "a=2\nb=1\n", "", {" env_uboot unchanged"}}},
        // spi.bin's own lines, unchanged, read as the board reads them: an edit elsewhere is packed.
        OverBase{"a=1\0a=2\0b=1\0\0"s, Text{"NameSpiBinSetsTwiceLeftAsItStands",
                                            "a=1\na=2\nb=2\n",
                                            "a=1\0a=2\0b=2\0\0"s,
                                            {" env_uboot: changed b"}}},
        OverBase{"b=1\0c=3\0b=\0\0"s,
                 Text{"RemovalSpiBinHoldsLeftAsItStands",
                      "b=1\nc=4\nb=\n",
                      "b=1\0c=4\0b=\0\0"s,
                      {" env_uboot: line 3 sets b to nothing, which the board reads as removing it",
                       " env_uboot: changed c"}}},
        OverBase{"a=1\0flag\0c=3\0\0"s, Text{"NameAloneSpiBinHoldsLeftAsItStands",
                                             "a=1\nflag\nc=4\n",
                                             "a=1\0flag\0c=4\0\0"s,
                                             {" env_uboot: changed c"}}},
        // The same lines written by the user are refused as ever.
        OverBase{"a=1\0b=1\0\0"s,
                 Text{"NameSetAgainByTheUser",
                      "a=1\na=2\nb=1\n",
                      "",
                      {" env_uboot not packed: line 2 sets \"a\" again, first set on line 1"}}},
        OverBase{"a=1\0a=2\0b=1\0\0"s,
                 Text{"NameSpiBinSetsTwiceEditedOnce",
                      "a=5\na=2\nb=1\n",
                      "",
                      {" env_uboot not packed: line 2 sets \"a\" again, first set on line 1"}}},
        OverBase{"a=1\0b=1\0\0"s, Text{"NameAloneWrittenByTheUser",
                                       "a=1\nflag\nb=1\n",
                                       "",
                                       {" env_uboot not packed: line 2 has no \"=\""}}},
        // A name of spi.bin's that begins with the bytes of a byte-order mark keeps them.
        OverBase{"\xEF\xBB\xBF"
                 "a=1\0b=1\0\0"s,
                 Text{"ByteOrderMarkThatIsSpiBinsText",
                      "\xEF\xBB\xBF"
                      "a=1\nb=2\n",
                      "\xEF\xBB\xBF"
                      "a=1\0b=2\0\0"s,
                      {" env_uboot: line 1: the name \"???a\" holds bytes outside printable ASCII",
                       " env_uboot: changed b"}}}),
    [](const auto& info) { return std::string(info.param.text.name); });

}  // namespace
}  // namespace tessolan::testing
