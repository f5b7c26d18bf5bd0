// The built tool on Windows: the attribute rules for the input and the outputs, and a tool
// ended from outside.

#include "run_expectations.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

// On failure GetFileAttributesW returns INVALID_FILE_ATTRIBUTES, which has every bit set, so a
// missing file looks hidden and system at once.
DWORD attributes_of(const fs::path& path) { return GetFileAttributesW(path.wstring().c_str()); }
// The value replaces the file's settable attributes instead of adding to them. A failed ASSERT_NE
// returns from this helper only; the calling test goes on with the failure recorded.
void set_attributes(const fs::path& path, DWORD attributes)
{
    ASSERT_NE(SetFileAttributesW(path.wstring().c_str(), attributes), 0) << path;
}

class InputAttributes : public ::testing::TestWithParam<std::pair<const char*, DWORD>> {};

TEST_P(InputAttributes, HiddenOrSystemImageIsMissing)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    set_attributes(dir / "spi.bin", GetParam().second);
    const ToolRun run = run_tool(dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, console(NO_INPUT));
    // The folder still holds just the image: the refused run left neither an output nor a
    // temporary file.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"spi.bin"}));
}

// HiddenArchive is 0x2 | 0x20 = 0x22, so the hidden bit has to be tested by itself; comparing the
// whole value with 0x2 would let this image through.
INSTANTIATE_TEST_SUITE_P(Attributes, InputAttributes,
                         ::testing::Values(std::pair{"Hidden", DWORD{FILE_ATTRIBUTE_HIDDEN}},
                                           std::pair{"System", DWORD{FILE_ATTRIBUTE_SYSTEM}},
                                           std::pair{"HiddenArchive",
                                                     DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE}}),
                         [](const auto& info) { return std::string(info.param.first); });

TEST(WindowsRun, ReadOnlyArchiveImageIsRead)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    set_attributes(dir / "spi.bin", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    const ToolRun run = run_tool(dir.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, console(ALL_CREATED));
    expect_sample_outputs(dir);
}

TEST(WindowsRun, HiddenAndSystemOutputsAreReplacedByOrdinaryFiles)
{
    const ScratchDir dir;
    earlier_outputs(dir);
    set_attributes(dir / "env_uboot", FILE_ATTRIBUTE_HIDDEN);
    set_attributes(dir / "u-boot.bin", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);

    const ToolRun run = run_tool(dir.path());

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, console(ALL_CREATED_AND_KEPT));
    expect_earlier_kept_or_left(dir, {true, true, true},
                                {&sample().environment, &sample().loader, &sample().boot_loader});
    for (const char* name : OUTPUT_NAMES) {
        // The mask looks at these two bits alone, since Windows may set others, such as the
        // archive bit, on a new file.
        EXPECT_EQ(attributes_of(dir / name) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0U) << name;
    }
}

// Only the image is looked for by its attributes; a part is read whatever they are.
TEST(WindowsPackRun, HiddenAndSystemPartsAreRead)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    dir.write("u-boot.bin", boot_loader_with_first_byte_flipped());
    set_attributes(dir / "u-boot.bin", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    // An empty part is refused while an absent one is not, so the refusal proves that the hidden
    // file was found.
    dir.write("env_uboot", {});
    set_attributes(dir / "env_uboot", FILE_ATTRIBUTE_HIDDEN);

    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    EXPECT_EQ(run.exit_code, 1);
    // Had the attributes made a part count as absent, its line would read like that of w-load.bin.
    // The failed env_uboot keeps spi-new.bin from being created but does not silence the reports
    // on the other parts.
    EXPECT_EQ(run.output,
              pack_console(
                  {std::string(" u-boot.bin packed: 0x3A2D4 bytes, spi.bin's bytes kept from 0x3A2D4 to the "
                               "region's end at 0x60000"),
                   " env_uboot not packed: the file is empty (delete it to keep the region from spi.bin)",
                   " w-load.bin absent, region kept from spi.bin", " spi.bin environment checksum matches",
                   " spi-new.bin not created: env_uboot not packed",
                   "spi-new.bin was not created, press any key to quit"}));

    // Without the empty part nothing blocks the image; u-boot.bin keeps its attributes for this
    // second check.
    fs::remove(dir / "env_uboot");
    expect_packed_with_first_byte_flipped(dir);
}

TEST(WindowsRun, ToolEndedFromOutsideLeavesNoTemporaryFile)
{
    const ScratchDir dir;
    earlier_outputs(dir);
    {
        // Held at the loader image's first write, with its temporary file there.
        const ToolProcess tool(dir.path(), {.stop_at = LOADER_FIRST_WRITE});
        ASSERT_TRUE(tool.stopped());
        ASSERT_TRUE(temporary_file_present(dir, "w-load.bin")) << "held elsewhere than in the loader image";
    }  // TerminateProcess, as Task Manager or a closed console would end it

    // Outputs are made in the order env_uboot, w-load.bin, u-boot.bin, so at the loader's first
    // write the environment is already replaced and the other two must still be the earlier files.
    expect_earlier_kept_or_left(dir, {true, false, false}, {&sample().environment, nullptr, nullptr});
}

}  // namespace
}  // namespace tessolan::testing
