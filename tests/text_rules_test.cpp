// env_uboot as a user edits it, packed by the built tessolan-pack: what the notes and change lines
// say is what a model of the boot loader's import, written here, reads from spi-new.bin.

#include "environment_images.hpp"
#include "run_expectations.hpp"

#include "tools/sample_image.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tessolan::testing {
namespace {

// What a changed console device does, said after the change lines.
const std::string STDIN_REMOVED =
    " env_uboot: stdin removed: the boot loader's console may no longer be where it "
    "was, and its keys or messages may go elsewhere";
const std::string STDOUT_CHANGED =
    " env_uboot: stdout changed: the boot loader's console may no longer be where it "
    "was, and its keys or messages may go elsewhere";

using Variables = std::map<std::string, std::string>;

// The sample's variables, as the board holds them before any edit.
Variables sample_variables()
{
    Variables variables;
    for (const auto& entry : sample_environment_entries()) {
        // The first equals sign ends the name, so a value may hold more of them: "bootdelay=3"
        // splits at 9 into "bootdelay" and "3".
        const auto equals = entry.find('=');
        variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return variables;
}

// One edit of the text and its two expected results: what the tool says and what the board then
// holds. In `changes`, no map at all means the edit is refused, an empty map means it is packed
// but alters no variable, and a name without a value means that variable is gone.
struct Edit {
    const char* name;
    std::string from;                // a line of the sample's env_uboot, with its LF
    std::string to;                  // what the user makes of it
    std::vector<std::string> lines;  // what tessolan-pack says of env_uboot, but the packed line
    // The variables the board then holds, from the sample's; nothing when spi-new.bin is refused.
    std::optional<std::map<std::string, std::optional<std::string>>> changes;
    friend void PrintTo(const Edit& value, std::ostream* out) { *out << value.name; }
};

class TextAsTheBoardReadsIt : public ::testing::TestWithParam<Edit> {};

TEST_P(TextAsTheBoardReadsIt, IsPackedAndSaidAsTheBoardImportsIt)
{
    const Edit& edit = GetParam();
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    std::string text(sample().environment.begin(), sample().environment.end());
    // `from` carries its LF so that it matches up to the end of a line: "bootdelay=3" alone would
    // also be found in "bootdelay=30". A sample that no longer has the line stops the test here,
    // before replace could throw on npos.
    const auto at = text.find(edit.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, edit.from.size(), edit.to);
    dir.write("env_uboot", bytes_of(text));

    // The folder holds just spi.bin and the edited env_uboot, so the other two parts are left out
    // of the run.
    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    const std::vector<std::string> lines = [&] {
        std::vector<std::string> said;
        const std::string console_text = run.output;
        // Each pass takes the text up to the next CR LF and goes on 2 bytes later; a tail without
        // CR LF is not collected. A refusal, " env_uboot not packed: ...", passes the filter
        // below, because the prefix left out is " env_uboot packed: ".
        for (std::size_t start = 0, end = 0; (end = console_text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            const std::string line = console_text.substr(start, end - start);
            if (line.starts_with(" env_uboot") && !line.starts_with(" env_uboot packed: ")) {
                said.push_back(line);
            }
        }
        return said;
    }();
    // The order of the lines counts too: notes on single lines come before the added, removed and
    // changed lines.
    EXPECT_EQ(lines, edit.lines);
    EXPECT_EQ(run.exit_code, edit.changes ? 0 : 1);
    if (!edit.changes) {
        EXPECT_FALSE(std::filesystem::exists(dir / "spi-new.bin"));
        return;
    }
    // The whole set of variables is compared, not just the edited ones, so an edit that disturbs a
    // neighbouring variable fails as well.
    Variables expected = sample_variables();
    for (const auto& [name, value] : *edit.changes) {
        if (value) {
            expected[name] = *value;
        } else {
            expected.erase(name);
        }
    }
    // The offsets are literals, like those in run_expectations.hpp, so a mistake in the tool's own
    // layout cannot hide itself here.
    EXPECT_EQ(model_import(dir.read("spi-new.bin"), 0x60005, 0x70000), expected);
}

// The line names the variable but not its value, so the new value is checked through `changes`
// alone.
const std::string CHANGED = " env_uboot: changed bootdelay";

INSTANTIATE_TEST_SUITE_P(
    Edits, TextAsTheBoardReadsIt,
    ::testing::Values(
        Edit{"BlankBeforeAName",
             "bootdelay=3\n",
             " bootdelay=0\n",
             {" env_uboot: line 4 starts with a blank, which the board skips (it reads \"bootdelay\")",
              CHANGED},
             {{{"bootdelay", "0"}}}},
        Edit{
            "BlankAtTheEndOfAName",
            "bootdelay=3\n",
            "bootdelay =0\n",
            {" env_uboot: line 4: the name \"bootdelay \" holds a space or tab, which the board keeps as part "
             "of a name of its own; write \"bootdelay=0\" to set bootdelay",
             " env_uboot: added bootdelay ", " env_uboot: removed bootdelay"},
            {{{"bootdelay ", "0"}, {"bootdelay", std::nullopt}}}},
        Edit{
            "TabInsideAName",
            "bootdelay=3\n",
            "bootdelay=3\nboot\tdelay=0\n",
            {" env_uboot: line 5: the name \"boot?delay\" holds a space or tab, which the board keeps as part "
             "of a name of its own",
             " env_uboot: line 5: the name \"boot?delay\" holds bytes outside printable ASCII",
             " env_uboot: added boot?delay"},
            {{{"boot\tdelay", "0"}}}},
        Edit{"CommentedOut",
             "bootdelay=3\n",
             "#bootdelay=3\n",
             {" env_uboot: line 4 begins with #, which the board reads as a comment and drops",
              " env_uboot: removed bootdelay"},
             {{{"bootdelay", std::nullopt}}}},
        Edit{"CommentLineAdded",
             "bootdelay=3\n",
             "# saved from the board\nbootdelay=0\n",
             {" env_uboot: line 4 begins with #, which the board reads as a comment and drops", CHANGED},
             {{{"bootdelay", "0"}}}},
        Edit{"EmptyValue",
             "stdin=serial\n",
             "stdin=\n",
             {" env_uboot: line 7 sets stdin to nothing, which the board reads as removing it",
              " env_uboot: removed stdin", STDIN_REMOVED},
             {{{"stdin", std::nullopt}}}},
        Edit{
            "EmptyName",
            "bootdelay=3\n",
            "bootdelay=0\n =x\n",
            {" env_uboot not packed: line 5 has an empty name, which makes the board drop the whole environment"},
            std::nullopt},
        Edit{"Backslash",
             "bootdelay=3\n",
             "bootdelay=\\3\n",
             {" env_uboot: line 4 holds a backslash, which the board drops unless it is doubled (\\\\)",
              " env_uboot unchanged"},
             {{}}},
        Edit{"DoubledBackslash",
             "stdout=serial\n",
             "stdout=ser\\\\ial\n",
             {" env_uboot: line 8 holds a backslash, which the board drops unless it is doubled (\\\\)",
              " env_uboot: changed stdout", STDOUT_CHANGED},
             {{{"stdout", "ser\\ial"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessolan::testing
