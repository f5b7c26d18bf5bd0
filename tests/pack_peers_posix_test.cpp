// spi-new.bin checked by the boot loader's own tools, which no one here wrote: mkenvimage
// (u-boot-tools) must write the same environment block for the same text, and fw_printenv
// (libubootenv-tool) must read back exactly the entries.

#include "run_expectations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> ENTRIES = {"bootdelay=0", "bootargs=console=ttyS0,115200 root=/dev/mmcblk0p2 rootwait",
                                          "bootcmd=mmc rescan; load mmc 0:1 0x2000000 uImage; bootm 0x2000000",
                                          "ethaddr=02:00:5e:10:00:02"};

std::string text_of(const std::vector<std::string>& entries)
{
    std::string text;
    for (const auto& entry : entries) {
        text += entry + "\n";
    }
    return text;
}

// The sample (its flag byte is 0x01) packed with ENTRIES as its environment.
void pack_entries(const ScratchDir& dir)
{
    dir.write("spi.bin", sample().image);
    dir.write("env_uboot", bytes_of(text_of(ENTRIES)));
    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});
    ASSERT_EQ(run.exit_code, 0) << run.output;
}

std::string output_of(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        output += buffer.data();
    }
    ::pclose(pipe);
    return output;
}

TEST(BootLoaderTools, MkenvimageWritesTheSameBlock)
{
    if (!fs::exists("/usr/bin/mkenvimage")) {
        GTEST_SKIP() << "mkenvimage is not installed (Debian package u-boot-tools)";
    }
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(pack_entries(dir));
    dir.write("text", bytes_of(text_of(ENTRIES)));
    const std::string folder = dir.path().string();
    ASSERT_EQ(std::system(("mkenvimage -r -p 0 -s 0x10000 -o '" + folder + "/block' '" + folder + "/text'").c_str()), 0);

    const Bytes packed = dir.read("spi-new.bin");
    EXPECT_EQ(Bytes(packed.begin() + 0x60000, packed.begin() + 0x70000), dir.read("block"));
}

// What fw_printenv prints of spi-new.bin in `dir`, its second copy erased.
std::string printed_environment(const ScratchDir& dir)
{
    dir.write("erased", Bytes(0x10000, 0xFF));
    const std::string folder = dir.path().string();
    dir.write("fw_env.config",
              bytes_of(folder + "/spi-new.bin 0x60000 0x10000\n" + folder + "/erased 0x0 0x10000\n"));
    return output_of("fw_printenv -c '" + folder + "/fw_env.config'");
}

TEST(BootLoaderTools, FwPrintenvReadsExactlyTheEntries)
{
    if (!fs::exists("/usr/bin/fw_printenv")) {
        GTEST_SKIP() << "fw_printenv is not installed (Debian package libubootenv-tool)";
    }
    const ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(pack_entries(dir));
    auto expected = ENTRIES;
    std::sort(expected.begin(), expected.end());  // it prints them sorted by name
    EXPECT_EQ(printed_environment(dir), text_of(expected));
}

// The cut, one entry edited, the way back: the value with line feeds and the one ending with a
// CR are what the boot loader reads, as they were.
TEST(BootLoaderTools, FwPrintenvReadsUntouchedValuesWithLineFeedsAsTheyWere)
{
    if (!fs::exists("/usr/bin/fw_printenv")) {
        GTEST_SKIP() << "fw_printenv is not installed (Debian package libubootenv-tool)";
    }
    const ScratchDir dir;
    dir.write("spi.bin", with_environment(sample().image, SCRIPT_ENTRIES));
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    Bytes text = dir.read("env_uboot");
    ASSERT_EQ(text[10], '3');
    text[10] = '0';
    dir.write("env_uboot", text);
    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});
    ASSERT_EQ(run.exit_code, 0) << run.output;

    EXPECT_EQ(printed_environment(dir), "bootcmd=run script\nbootdelay=0\ncrval=x\r\n"
                                        "script=echo hi\nsetenv bootargs console\n\nboot\n");
}

}  // namespace
}  // namespace tessolan::testing
