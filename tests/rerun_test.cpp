// The built programs run again in a folder where they ran: an output the user changed is kept as
// <name>.old before it is replaced, one that is unchanged is replaced without a word, and an
// earlier file that cannot be kept leaves its output not created.

#include "run_expectations.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

// Every file of the folder with its bytes.
std::map<std::string, Bytes> contents(const ScratchDir& dir)
{
    std::map<std::string, Bytes> all;
    for (const auto& name : dir.names()) {
        all[name] = fs::is_regular_file(dir / name) ? dir.read(name) : Bytes{};
    }
    return all;
}

void cut_sample_in(const ScratchDir& dir)
{
    dir.write("spi.bin", sample().image);
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
}

// A user's edit of one output of the cut.
struct Edit {
    const char* name;
    const char* output;
    std::size_t index;  // among OUTPUT_NAMES
    std::size_t at;     // the byte changed
    std::uint8_t to;
    friend void PrintTo(const Edit& value, std::ostream* out) { *out << value.name; }
};

class RerunOverAnEdit : public ::testing::TestWithParam<Edit> {};

// Run again as a user would, asking for help the tool does not give.
TEST_P(RerunOverAnEdit, KeepsTheEditedOutputAsOld)
{
    const Edit& edit = GetParam();
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(cut_sample_in(dir));
    Bytes edited = dir.read(edit.output);
    edited[edit.at] = edit.to;
    dir.write(edit.output, edited);

    const ToolRun run = run_tool(dir.path(), {.arguments = {"--help"}});

    std::vector<std::string> lines;
    for (std::size_t i = 0; i < OUTPUT_NAMES.size(); ++i) {
        lines.push_back(std::string(" ") + OUTPUT_NAMES[i] + " created");
        if (i == edit.index) {
            lines.push_back(kept_line(edit.output));
        }
    }
    lines.emplace_back("all done, press any key to quit");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, console(lines));
    expect_sample_outputs(dir);
    EXPECT_TRUE(dir.read(std::string(edit.output) + ".old") == edited);
    auto names = ALL_FILES;
    names.insert(std::string(edit.output) + ".old");
    EXPECT_EQ(dir.names(), names);
}

INSTANTIATE_TEST_SUITE_P(Outputs, RerunOverAnEdit,
                         ::testing::Values(Edit{"Environment", "env_uboot", 0, 10, '0'},
                                           Edit{"Loader", "w-load.bin", 1, 0x12345, 0x00},
                                           Edit{"BootLoader", "u-boot.bin", 2, 0x100, 0x00}),
                         [](const auto& info) { return std::string(info.param.name); });

// Edit, run, edit again, run: neither edit is lost. The first moves to env_uboot.old.1 when the
// second takes env_uboot.old; a .old that holds what would be kept again is replaced silently.
TEST(Rerun, KeepsEveryEarlierEditUnderItsNumber)
{
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(cut_sample_in(dir));
    Bytes first = dir.read("env_uboot");
    first[10] = '0';
    dir.write("env_uboot", first);
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    Bytes second = first;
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
    Bytes third = second;
    third[10] = '5';
    dir.write("env_uboot", third);
    const ToolRun third_run = run_tool(dir.path());
    EXPECT_EQ(third_run.exit_code, 0) << third_run.output;
    EXPECT_TRUE(dir.read("env_uboot.old.1") == first);
    EXPECT_TRUE(dir.read("env_uboot.old.2") == second);
    EXPECT_TRUE(dir.read("env_uboot.old") == third);
}

TEST(Rerun, OverUneditedOutputsLeavesTheFolderAsOneRunDoes)
{
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(cut_sample_in(dir));
    const auto after_one = contents(dir);

    const ToolRun run = run_tool(dir.path(), {.arguments = {"--help"}});

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, console(ALL_CREATED));
    EXPECT_TRUE(contents(dir) == after_one);
}

// spi-new.bin packed, then changed in place (as fw_setenv would), then packed again: the changed
// one is kept; a third run, which makes the same bytes again, changes nothing.
TEST(PackRerun, KeepsASpiNewBinChangedSinceAsOld)
{
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(cut_sample_in(dir));
    Bytes text = dir.read("env_uboot");
    text[10] = '0';
    dir.write("env_uboot", text);
    ASSERT_EQ(run_tool(dir.path(), {.program = Program::TessolanPack}).exit_code, 0);
    const Bytes packed = dir.read("spi-new.bin");
    Bytes changed = packed;
    changed[0x68004] = 0x02;
    dir.write("spi-new.bin", changed);

    const ToolRun again = run_tool(dir.path(), {.program = Program::TessolanPack});

    EXPECT_EQ(again.exit_code, 0);
    EXPECT_TRUE(again.output.ends_with(" spi-new.bin created\r\n" + kept_line("spi-new.bin") +
                                       "\r\nall done, press any key to quit\r\n"))
        << again.output;
    EXPECT_TRUE(dir.read("spi-new.bin") == packed);
    EXPECT_TRUE(dir.read("spi-new.bin.old") == changed);

    const auto after_two = contents(dir);
    const ToolRun third = run_tool(dir.path(), {.program = Program::TessolanPack});
    EXPECT_EQ(third.exit_code, 0);
    EXPECT_TRUE(third.output.ends_with(" spi-new.bin created\r\nall done, press any key to quit\r\n"))
        << third.output;
    EXPECT_TRUE(contents(dir) == after_two);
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
    Bytes edited = dir.read("env_uboot");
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
    Bytes anew = edited;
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

}  // namespace
}  // namespace tessolan::testing
