// The built programs run again in a folder where they ran: an output the user changed is kept as
// <name>.old before it is replaced, one that is unchanged is replaced without a word, and an
// earlier file that cannot be kept leaves its output not created.

#include "run_expectations.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

void cut_sample_in(const ScratchDir& dir)
{
    dir.write("spi.bin", sample().image);
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
}

// A folder where `program` ran over the sample: for tessolan-pack, over an edit of env_uboot.
void ran_in(const ScratchDir& dir, Program program)
{
    ASSERT_NO_FATAL_FAILURE(cut_sample_in(dir));
    if (program == Program::TessolanPack) {
        ByteVector text = dir.read("env_uboot");
        text[10] = '0';
        dir.write("env_uboot", text);
        ASSERT_EQ(run_tool(dir.path(), {.program = program}).exit_code, 0);
    }
}

// A user's change of one output after a run, in place (an edit, or fw_setenv on spi-new.bin).
struct Edit {
    const char* name;
    Program program;
    const char* output;
    std::size_t index;  // the cut's: among OUTPUT_NAMES
    std::size_t at;     // the byte changed
    std::uint8_t to;
    friend void PrintTo(const Edit& value, std::ostream* out) { *out << value.name; }
};

class RerunOverAnEdit : public ::testing::TestWithParam<Edit> {};

// Run again as a user would (the cut asked for help the tool does not give): the changed output
// is kept as .old, the new one made as before.
TEST_P(RerunOverAnEdit, KeepsTheEditedOutputAsOld)
{
    const Edit& edit = GetParam();
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(ran_in(dir, edit.program));
    const ByteVector made = dir.read(edit.output);
    ByteVector edited = made;
    edited[edit.at] = edit.to;
    dir.write(edit.output, edited);
    auto names = dir.names();

    const bool cut = edit.program == Program::Tessolan;
    const ToolRun run = run_tool(
        dir.path(), {.program = edit.program,
                     .arguments = cut ? std::vector<std::string>{"--help"} : std::vector<std::string>{}});

    EXPECT_EQ(run.exit_code, 0);
    if (cut) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < OUTPUT_NAMES.size(); ++i) {
            lines.push_back(std::string(" ") + OUTPUT_NAMES[i] + " created");
            if (i == edit.index) {
                lines.push_back(kept_line(edit.output));
            }
        }
        lines.emplace_back("all done, press any key to quit");
        EXPECT_EQ(run.output, console(lines));
        expect_sample_outputs(dir);
    } else {
        EXPECT_TRUE(run.output.ends_with(" spi-new.bin created\r\n" + kept_line("spi-new.bin") +
                                         "\r\nall done, press any key to quit\r\n"))
            << run.output;
        EXPECT_TRUE(dir.read(edit.output) == made);
    }
    EXPECT_TRUE(dir.read(std::string(edit.output) + ".old") == edited);
    names.insert(std::string(edit.output) + ".old");
    EXPECT_EQ(dir.names(), names);

    // A further run, which makes the same bytes again, changes nothing.
    const auto after_two = contents(dir);
    EXPECT_EQ(run_tool(dir.path(), {.program = edit.program}).exit_code, 0);
    EXPECT_TRUE(contents(dir) == after_two);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RerunOverAnEdit,
    ::testing::Values(Edit{"Environment", Program::Tessolan, "env_uboot", 0, 10, '0'},
                      Edit{"Loader", Program::Tessolan, "w-load.bin", 1, 0x12345, 0x00},
                      Edit{"BootLoader", Program::Tessolan, "u-boot.bin", 2, 0x100, 0x00},
                      Edit{"PackedImage", Program::TessolanPack, "spi-new.bin", 0, 0x68004, 0x02}),
    [](const auto& info) { return std::string(info.param.name); });

// A run again over the outputs it made, unchanged: the same lines, and the folder as one run left it.
class RerunOverItsOwnOutputs : public ::testing::TestWithParam<Program> {};

TEST_P(RerunOverItsOwnOutputs, LeavesTheFolderAsOneRunDoes)
{
    const Program program = GetParam();
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(ran_in(dir, program));
    const auto after_one = contents(dir);
    const bool cut = program == Program::Tessolan;

    const ToolRun run = run_tool(
        dir.path(), {.program = program,
                     .arguments = cut ? std::vector<std::string>{"--help"} : std::vector<std::string>{}});

    EXPECT_EQ(run.exit_code, 0);
    if (cut) {
        EXPECT_EQ(run.output, console(ALL_CREATED));
    } else {
        EXPECT_TRUE(run.output.ends_with(" spi-new.bin created\r\nall done, press any key to quit\r\n"))
            << run.output;
    }
    EXPECT_TRUE(contents(dir) == after_one);
}

INSTANTIATE_TEST_SUITE_P(Programs, RerunOverItsOwnOutputs,
                         ::testing::Values(Program::Tessolan, Program::TessolanPack), [](const auto& info) {
                             return std::string(info.param == Program::Tessolan ? "Cut" : "Pack");
                         });

// Edit, run, edit again, run: neither edit is lost. The first moves to env_uboot.old.1 when the
// second takes env_uboot.old; a .old that holds what would be kept again is replaced silently.
TEST(Rerun, KeepsEveryEarlierEditUnderItsNumber)
{
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(cut_sample_in(dir));
    ByteVector first = dir.read("env_uboot");
    first[10] = '0';
    dir.write("env_uboot", first);
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    ByteVector second = first;
    second[10] = '7';
    dir.write("env_uboot", second);

    const ToolRun run = run_tool(dir.path());

    EXPECT_EQ(run.output,
              console({" env_uboot created",
                       std::string(" env_uboot: the earlier env_uboot differed, kept as env_uboot.old (the "
                                   "earlier env_uboot.old as env_uboot.old.1)"),
                       " w-load.bin created", " u-boot.bin created", "all done, press any key to quit"}));
    EXPECT_TRUE(dir.read("env_uboot.old.1") == first);
    EXPECT_TRUE(dir.read("env_uboot.old") == second);
    expect_sample_outputs(dir);

    dir.write("env_uboot", second);
    const ToolRun again = run_tool(dir.path());
    EXPECT_EQ(again.output, console({" env_uboot created", kept_line("env_uboot"), " w-load.bin created",
                                     " u-boot.bin created", "all done, press any key to quit"}))
        << "the same edit again needs no number";
    EXPECT_FALSE(fs::exists(dir / "env_uboot.old.2"));
    EXPECT_TRUE(dir.read("env_uboot.old.1") == first);

    // A third edit: env_uboot.old.1 is taken, so the second edit moves on to env_uboot.old.2.
    ByteVector third = second;
    third[10] = '5';
    dir.write("env_uboot", third);
    const ToolRun third_run = run_tool(dir.path());
    EXPECT_EQ(third_run.exit_code, 0) << third_run.output;
    EXPECT_TRUE(dir.read("env_uboot.old.1") == first);
    EXPECT_TRUE(dir.read("env_uboot.old.2") == second);
    EXPECT_TRUE(dir.read("env_uboot.old") == third);
}

TEST(PackRerun, NeverReadsAnOldFile)
{
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(cut_sample_in(dir));
    for (const char* name : {"env_uboot.old", "u-boot.bin.old", "w-load.bin.old"}) {
        dir.write(name, bytes_of("=not a part\n"));
    }
    fs::remove(dir / "env_uboot");

    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output,
              pack_console({" u-boot.bin unchanged",
                            std::string(" u-boot.bin: u-boot.bin.old beside it holds other bytes (kept when "
                                        "tessolan ran again); rename it to u-boot.bin to pack it"),
                            " env_uboot absent, region kept from spi.bin", " w-load.bin unchanged",
                            std::string(" w-load.bin: w-load.bin.old beside it holds other bytes (kept when "
                                        "tessolan ran again); rename it to w-load.bin to pack it"),
                            " spi.bin environment checksum matches", " spi-new.bin created",
                            "all done, press any key to quit"}));
    EXPECT_TRUE(dir.read("spi-new.bin") == sample().image);
}

// An edit, then tessolan again by mistake: the edit is env_uboot.old now, and the pack says so
// instead of packing an image equal to spi.bin without a word. A .old of the same bytes says nothing.
TEST(PackRerun, SaysWhereAnEditKeptAsOldStands)
{
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(cut_sample_in(dir));
    for (const char* name : {"u-boot.bin", "w-load.bin"}) {
        fs::copy_file(dir / name, dir / (std::string(name) + ".old"));
    }
    ByteVector edited = dir.read("env_uboot");
    edited[10] = '0';
    dir.write("env_uboot", edited);
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    ASSERT_TRUE(dir.read("env_uboot.old") == edited);

    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output,
              pack_console({" u-boot.bin unchanged", " env_uboot unchanged",
                            std::string(" env_uboot: env_uboot.old beside it holds other bytes (kept "
                                        "when tessolan ran again); rename it to env_uboot to pack it"),
                            " w-load.bin unchanged", " spi.bin environment checksum matches",
                            " spi-new.bin created", "all done, press any key to quit"}));

    // env_uboot edited anew is packed: the .old beside it, of other bytes, is no advice then.
    ByteVector anew = edited;
    anew[10] = '4';
    dir.write("env_uboot", anew);
    const ToolRun packed = run_tool(dir.path(), {.program = Program::TessolanPack});
    EXPECT_EQ(packed.exit_code, 0);
    EXPECT_EQ(packed.output.find("env_uboot.old beside it"), std::string::npos) << packed.output;
}

// An earlier env_uboot of other bytes whose .old cannot be written: env_uboot is not created and
// stays as it was; the other outputs are still written.
struct Unkeepable {
    const char* name;
    std::function<void(const ScratchDir&)> block;  // makes env_uboot.old unwritable
    std::string reason;
    friend void PrintTo(const Unkeepable& value, std::ostream* out) { *out << value.name; }
};

class EarlierCannotBeKept : public ::testing::TestWithParam<Unkeepable> {};

TEST_P(EarlierCannotBeKept, LeavesTheOutputAsItWas)
{
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(cut_sample_in(dir));
    dir.write("env_uboot", bytes_of("bootdelay=0\n"));
    GetParam().block(dir);
    auto names = dir.names();

    const ToolRun run = run_tool(dir.path());

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output,
              console({" env_uboot not created: cannot keep the earlier env_uboot as env_uboot.old: " +
                           GetParam().reason,
                       " w-load.bin created", " u-boot.bin created",
                       "some files were not created, press any key to quit"}));
    EXPECT_EQ(dir.read("env_uboot"), bytes_of("bootdelay=0\n"));
    EXPECT_EQ(dir.names(), names) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlierCannotBeKept,
    ::testing::Values(Unkeepable{"OldIsAFolder",
                                 [](const ScratchDir& d) { fs::create_directory(d / "env_uboot.old"); },
                                 "is a directory"},
                      Unkeepable{"OldIsWriteProtected",
                                 [](const ScratchDir& d) {
                                     d.write("env_uboot.old", bytes_of("older"));
                                     fs::permissions(d / "env_uboot.old", fs::perms::owner_read);
                                 },
                                 "is write-protected"}),
    [](const auto& info) { return std::string(info.param.name); });

// A run killed before its output took its name leaves a temporary file of that name where the file
// system has no unnamed files (FAT) and on Windows. Holding the folder's lock, the next real run
// removes those of the tool's outputs and their .old names; a check leaves them, and a file of
// another name stays.
TEST(RerunAfterAKilledRun, ClearsTheTemporaryFilesItLeft)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    const std::vector<std::string> left = {"env_uboot.tmp-4000001-0", "u-boot.bin.old.tmp-4000001-3",
                                           "spi-new.bin.tmp-4000002-1", "w-load.bin.tmp-4000003-12"};
    for (const auto& name : left) {
        dir.write(name, bytes_of("torn"));
    }
    const std::vector<std::string> kept = {"env_uboot.tmp-notes", "w-load.bin.tmp-1", "spi.bin.tmp-1-1"};
    for (const auto& name : kept) {
        dir.write(name, bytes_of("mine"));
    }
    ASSERT_EQ(run_tool(dir.path(), {.program = Program::TessolanPack, .arguments = {"--check"}}).exit_code,
              0);
    for (const auto& name : left) {
        EXPECT_TRUE(fs::exists(dir / name)) << "a check removed " << name;
    }

    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);

    for (const auto& name : left) {
        EXPECT_FALSE(fs::exists(dir / name)) << name << " stayed";
    }
    for (const auto& name : kept) {
        EXPECT_EQ(dir.read(name), bytes_of("mine")) << name;
    }
    dir.write("spi-new.bin.tmp-4000004-0", bytes_of("torn"));
    ASSERT_EQ(run_tool(dir.path(), {.program = Program::TessolanPack}).exit_code, 0);
    EXPECT_FALSE(fs::exists(dir / "spi-new.bin.tmp-4000004-0")) << "the pack left it";
}

}  // namespace
}  // namespace tessolan::testing
