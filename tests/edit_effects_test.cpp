// Edits of the sample's env_uboot that may lock the user out of the board or take its identity
// away: each packs, with a line after the change lines that says what the board will do; other
// edits get no such line. A check says the same. And a text of CR-only line ends with a few LF
// lines among them is refused, as one of CR-only line ends is.

#include "recording_console.hpp"
#include "run_expectations.hpp"
#include "test_bytes.hpp"

#include "app/pack_run.hpp"
#include "app/run.hpp"
#include "tools/sample_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tessolan::testing {
namespace {

// The sample's env_uboot with each line that starts with `name=` given to `edit`: a new line, or
// nothing to drop it; `added` after the rest.
using LineEdit = std::function<std::string(const std::string& line)>;
ByteVector edited_text(const std::string& name, const LineEdit& edit, const std::string& added = "")
{
    std::string text;
    for (const auto& line : sample_environment_entries()) {
        const std::string kept = line.starts_with(name + "=") ? edit(line) : line;
        text += kept.empty() ? "" : kept + "\n";
    }
    return bytes_of(text + added);
}

LineEdit set_to(const std::string& line)
{
    return [line](const std::string&) { return line; };
}

struct Edit {
    const char* name;
    ByteVector text;
    std::vector<std::string> effects;  // after the change lines, before the packed line
    friend void PrintTo(const Edit& value, std::ostream* out) { *out << value.name; }
};

class EditEffects : public ::testing::TestWithParam<Edit> {};

TEST_P(EditEffects, AreSaidAfterTheChangesAndTheEditPacks)
{
    for (const PackMode mode : {PackMode::Check, PackMode::Write}) {
        SCOPED_TRACE(mode == PackMode::Check ? "--check" : "the real run");
        MemoryFiles files;
        files.file("spi.bin") = sample().image;
        RecordingConsole cut;
        ASSERT_EQ(run(files, cut), 0);
        files.file("env_uboot") = GetParam().text;
        RecordingConsole console;

        EXPECT_EQ(pack_run(files, console, mode), 0) << ::testing::PrintToString(console.lines);

        const auto& lines = console.lines;
        const auto packed = std::ranges::find_if(
            lines, [](const std::string& line) { return line.starts_with(" env_uboot packed: "); });
        ASSERT_NE(packed, lines.end()) << ::testing::PrintToString(lines);
        // The change lines, then the effects, up to the packed line.
        const auto last_change =
            std::find_if(std::make_reverse_iterator(packed), lines.rend(), [](const std::string& line) {
                return line.starts_with(" env_uboot: changed ") || line.starts_with(" env_uboot: added ") ||
                       line.starts_with(" env_uboot: removed ");
            });
        ASSERT_NE(last_change, lines.rend());
        const auto effects = last_change.base();
        EXPECT_EQ(std::vector<std::string>(effects, packed), GetParam().effects);
        EXPECT_EQ(files.holds_file("spi-new.bin"), mode == PackMode::Write);
    }
}

const std::string NOTE = " env_uboot: ";

INSTANTIATE_TEST_SUITE_P(
    Edits, EditEffects,
    ::testing::Values(
        Edit{"BootdelayMinusTwo",
             edited_text("bootdelay", set_to("bootdelay=-2")),
             {NOTE +
              "bootdelay=-2 boots at once and never looks for a key: the boot loader's prompt cannot be "
              "reached from the console"}},
        Edit{"BootdelayNotANumber",
             edited_text("bootdelay", set_to("bootdelay=3s")),
             {NOTE +
              "bootdelay \"3s\" is not a number: the boot loader reads its leading digits alone, and may "
              "boot at once without waiting for a key"}},
        Edit{"BootcmdRemoved",
             edited_text("bootcmd", set_to("")),
             {NOTE + "bootcmd removed: the board stops at the boot loader's prompt on every start and boots "
                     "nothing"}},
        Edit{"BootcmdEmptied",
             edited_text("bootcmd", set_to("bootcmd=")),
             {NOTE + "bootcmd removed: the board stops at the boot loader's prompt on every start and boots "
                     "nothing"}},
        Edit{"BootargsWithoutConsole",
             edited_text("bootargs", set_to("bootargs=root=/dev/mtdblock2 rootfstype=squashfs")),
             {NOTE + "bootargs no longer holds console=: the kernel will start with no console"}},
        Edit{"BootargsAtAnotherSpeed",
             edited_text("bootargs", set_to("bootargs=console=ttyS0,9600 root=/dev/mtdblock2")),
             {NOTE +
              "bootargs gives the kernel's console \"ttyS0,9600\", at another speed than baudrate 115200: "
              "the kernel's messages will not read at the boot loader's speed"}},
        Edit{
            "BaudrateChanged",
            edited_text("baudrate", set_to("baudrate=9600")),
            {NOTE +
                 "bootargs gives the kernel's console \"ttyS0,115200\", at another speed than baudrate 9600: "
                 "the kernel's messages will not read at the boot loader's speed",
             NOTE +
                 "baudrate changed to \"9600\": the console speaks at that speed from the next start, and a "
                 "terminal set to the old one shows nothing"}},
        Edit{"StdoutChanged",
             edited_text("stdout", set_to("stdout=vga")),
             {NOTE +
              "stdout changed: the boot loader's console may no longer be where it was, and its keys or "
              "messages may go elsewhere"}},
        Edit{"SilentSet",
             edited_text("bootdelay", set_to("bootdelay=3"), "silent=1\n"),
             {NOTE + "silent set: the boot loader prints nothing on its console"}},
        Edit{"EthaddrChanged",
             edited_text("ethaddr", set_to("ethaddr=02:00:5e:10:00:99")),
             {NOTE +
              "ethaddr changed: many boards are given it once, and their boot loader refuses to set it "
              "again"}},
        Edit{"EthaddrRemoved",
             edited_text("ethaddr", set_to("")),
             {NOTE +
              "ethaddr removed: many boards are given it once, and their boot loader refuses to set it "
              "again"}},
        Edit{"BootdelayToOne", edited_text("bootdelay", set_to("bootdelay=1")), {}},
        Edit{"BootdelayToZero", edited_text("bootdelay", set_to("bootdelay=0")), {}},
        Edit{"IpaddrAdded", edited_text("bootdelay", set_to("bootdelay=3"), "ipaddr=10.0.0.2\n"), {}},
        Edit{"SecondInterfaceAdded",
             edited_text("bootdelay", set_to("bootdelay=3"), "eth1addr=02:00:5e:10:00:02\n"),
             {}}),
    [](const auto& info) { return std::string(info.param.name); });

// CR-only line ends with LF lines among them would pack the lines before each LF as one entry;
// refused, as a text with no LF at all is.
TEST(OldMacLineEnds, WithLineFeedsAddedAreRefused)
{
    MemoryFiles files;
    files.file("spi.bin") = sample().image;
    RecordingConsole cut;
    ASSERT_EQ(run(files, cut), 0);
    files.file("env_uboot") =
        bytes_of("baudrate=115200\rbootdelay=0\rbootcmd=boot\nstdin=serial\rstdout=serial\nstderr=serial\r");
    RecordingConsole console;
    EXPECT_EQ(pack_run(files, console, PackMode::Write), 1);
    EXPECT_NE(std::ranges::find(console.lines,
                                " env_uboot not packed: its lines end with CR alone (old Mac line "
                                "ends); save it with LF or CR LF line ends"),
              console.lines.end())
        << ::testing::PrintToString(console.lines);
    EXPECT_FALSE(files.holds_file("spi-new.bin"));
}

}  // namespace
}  // namespace tessolan::testing
