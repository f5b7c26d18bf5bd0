// tessolan-pack built and run in scratch folders beside what tessolan cut: its console bytes,
// its exit status, spi-new.bin, and a folder left as it was whenever spi-new.bin is not made.

#include "environment_images.hpp"
#include "run_expectations.hpp"

#include "tools/sample_image.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

// spi.bin and the three parts tessolan cuts from it, and an earlier spi-new.bin.
void cut_sample(const ScratchDir& dir)
{
    // The parts are written straight from the sample, without running tessolan, so a failure in a
    // test that starts here points at tessolan-pack and not at the cut.
    dir.write("spi.bin", sample().image);
    dir.write("u-boot.bin", sample().boot_loader);
    dir.write("env_uboot", sample().environment);
    dir.write("w-load.bin", sample().loader);
    // Seven bytes that match no image. A successful run has to replace them and report it with the
    // line from kept_line(), and a refused run has to leave them as they are.
    dir.write("spi-new.bin", bytes_of("earlier"));
}

// The lines come in a fixed order: the three parts by their place in the image, the verdict on
// spi.bin's checksum, then the output. kept_line() belongs here because cut_sample() leaves a
// spi-new.bin with other bytes.
const std::vector<std::string> ALL_UNCHANGED = {
    " u-boot.bin unchanged",          " env_uboot unchanged",
    " w-load.bin unchanged",          " spi.bin environment checksum matches",
    " spi-new.bin created",           kept_line("spi-new.bin"),
    "all done, press any key to quit"};

TEST(PackRun, UneditedPartsGiveTheImageBack)
{
    const ScratchDir dir;
    cut_sample(dir);
    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, pack_console(ALL_UNCHANGED));
    // With no part changed, the output must equal spi.bin over its whole length, including
    // whatever follows a part in its region.
    EXPECT_EQ(dir.read("spi-new.bin"), sample().image);
}

TEST(PackRun, EnvironmentSavedByNotepadIsNormalizedAndSaidSo)
{
    const ScratchDir dir;
    cut_sample(dir);
    std::string text = "\xEF\xBB\xBF";
    for (const auto& entry : sample_environment_entries()) {
        text += (entry == "bootdelay=3" ? "bootdelay=0" : entry) + "\r\n";
    }
    dir.write("env_uboot", bytes_of(text + "\r\n"));

    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(
        run.output,
        pack_console({" u-boot.bin unchanged", " env_uboot: UTF-8 byte-order mark at the start dropped",
                      " env_uboot: CR before each LF dropped (Windows line ends)",
                      " env_uboot: 1 empty line skipped (an empty entry would end the environment)",
                      " env_uboot: changed bootdelay",
                      " env_uboot packed: 8 entries in 0xEE of 0xFFFB bytes, checksum 0x49FE86F7",
                      " w-load.bin unchanged", " spi.bin environment checksum matches",
                      " spi-new.bin created", kept_line("spi-new.bin"), "all done, press any key to quit"}));
    const ByteVector packed = dir.read("spi-new.bin");
    ASSERT_EQ(packed.size(), sample().image.size());
    EXPECT_TRUE(std::equal(packed.begin(), packed.begin() + 0x60000, sample().image.begin()));
    EXPECT_TRUE(std::equal(packed.begin() + 0x70000, packed.end(), sample().image.begin() + 0x70000));
}

// A u-boot.bin as long as its region, one byte of it edited: read whole, and packed.
TEST(PackRun, BootLoaderFillingItsRegionIsReadAndPacked)
{
    const ScratchDir dir;
    cut_sample(dir);
    ByteVector whole(sample().image.begin(), sample().image.begin() + 0x60000);
    whole[0x5FFFF] ^= 0x01;
    dir.write("u-boot.bin", whole);

    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, pack_console({" u-boot.bin packed: 0x60000 bytes", " env_uboot unchanged",
                                        " w-load.bin unchanged", " spi.bin environment checksum matches",
                                        " spi-new.bin created", kept_line("spi-new.bin"),
                                        "all done, press any key to quit"}));
    ByteVector expected = sample().image;
    expected[0x5FFFF] ^= 0x01;
    EXPECT_TRUE(dir.read("spi-new.bin") == expected);
}

// A boot loader that holds a run of 0xFF of its own, so that tessolan cuts it short at 0x10010;
// the sample's environment; a loader region of 0x100000 bytes of data.
ByteVector image_with_long_parts()
{
    ByteVector image = code_bytes(0x10000, 1);
    image.resize(0x10020, 0xFF);
    const ByteVector rest = code_bytes(0x10000, 2);
    image.insert(image.end(), rest.begin(), rest.end());
    image.resize(0x60000, 0xFF);
    image.insert(image.end(), sample().image.begin() + 0x60000, sample().image.begin() + 0x70000);
    const ByteVector loader = code_bytes(0x100000, 3);
    image.insert(image.end(), loader.begin(), loader.end());
    return image;
}

TEST(PackRun, EditedShorterPartsKeepWhatSpiBinHoldsAfterThem)
{
    const ScratchDir dir;
    const ByteVector image = image_with_long_parts();
    dir.write("spi.bin", image);
    ByteVector boot_loader(image.begin(), image.begin() + 0x10010);  // as tessolan cuts it
    boot_loader[100] ^= 0x01;
    dir.write("u-boot.bin", boot_loader);
    ByteVector loader(image.begin() + 0x70000, image.begin() + 0xF0000);
    loader[5] ^= 0x01;
    dir.write("w-load.bin", loader);

    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(
        run.output,
        pack_console(
            {std::string(
                 " spi.bin: 0x170000 bytes is no chip's size (between 0x100000 and 0x200000): a read cut "
                 "short, or one with bytes added"),
             std::string(" u-boot.bin: spi.bin holds data from 0x10010 up to 0x2001F after the "
                         "part, kept (a part of 0x20020 bytes replaces it)"),
             std::string(" u-boot.bin packed: 0x10010 bytes, spi.bin's bytes kept from 0x10010 to the "
                         "region's end at 0x60000"),
             " env_uboot absent, region kept from spi.bin",
             std::string(" w-load.bin: spi.bin holds data from 0xF0000 up to 0x16FFFF after the part, "
                         "kept (a part of 0x100000 bytes replaces it)"),
             std::string(" w-load.bin packed: 0x80000 bytes, spi.bin's bytes kept from 0xF0000 to the "
                         "region's end at 0x170000"),
             " spi.bin environment checksum matches", " spi-new.bin created",
             "all done, press any key to quit"}));
    ByteVector expected = image;
    expected[100] ^= 0x01;
    expected[0x70005] ^= 0x01;
    EXPECT_TRUE(dir.read("spi-new.bin") == expected) << "only the two edited bytes may differ from spi.bin";
}

// One way an editor may save the text again, with the notes expected for it. The test applies
// line_end to every LF, including those inside values.
struct Resave {
    const char* name;
    std::string line_end;            // what each LF of the text tessolan wrote becomes
    std::vector<std::string> notes;  // before the packed line
    friend void PrintTo(const Resave& value, std::ostream* out) { *out << value.name; }
};

class PackRoundTrip : public ::testing::TestWithParam<Resave> {};

// The cut, an edit of one entry, the way back: values with line feeds and a value that ends
// with a CR come back byte for byte.
TEST_P(PackRoundTrip, UntouchedValuesWithLineFeedsAndCrsComeBackExactly)
{
    const ScratchDir dir;
    dir.write("spi.bin", with_environment(sample().image, SCRIPT_ENTRIES));
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    std::string text;
    for (const std::uint8_t b : dir.read("env_uboot")) {
        text += b == '\n' ? GetParam().line_end : std::string(1, static_cast<char>(b));
    }
    ASSERT_TRUE(text.starts_with("bootdelay=3"));
    text.replace(0, 11, "bootdelay=0");
    dir.write("env_uboot", bytes_of(text));

    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    std::string edited = SCRIPT_ENTRIES;
    edited[10] = '0';
    const ByteVector expected = with_environment(sample().image, edited);
    auto lines = GetParam().notes;
    lines.insert(lines.begin(), " u-boot.bin unchanged");
    lines.insert(lines.end(), {" env_uboot: changed bootdelay",
                               " env_uboot packed: 4 entries in 0x56 of 0xFFFB bytes, checksum " +
                                   checksum_at(expected, 0x60000),
                               " w-load.bin unchanged", " spi.bin environment checksum matches",
                               " spi-new.bin created", "all done, press any key to quit"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, pack_console(lines));
    EXPECT_TRUE(dir.read("spi-new.bin") == expected);
}

const std::string JOINED =
    " env_uboot: lines 2 to 5 kept as one entry, \"script\", whose value holds line feeds";

INSTANTIATE_TEST_SUITE_P(
    Cases, PackRoundTrip,
    ::testing::Values(
        Resave{"UnixLineEnds",
               "\n",
               {" env_uboot: 1 line ends with CR LF and 6 with LF alone: each CR kept in its entry", JOINED}},
        Resave{"WindowsLineEnds",
               "\r\n",
               {" env_uboot: CR before each LF dropped (Windows line ends)",
                " env_uboot: line 6 holds a CR that no LF follows, kept in its entry", JOINED}}),
    [](const auto& info) { return std::string(info.param.name); });

// The sample with an environment of `size` bytes, and code after it up to the loader image.
ByteVector sample_with_environment_of(std::size_t size)
{
    std::string entries;
    for (const auto& entry : sample_environment_entries()) {
        entries += entry + '\0';
    }
    ByteVector image = sample().image;
    const ByteVector after = code_bytes(0x10000 - size, 7);
    std::copy(after.begin(), after.end(), image.begin() + 0x60000 + static_cast<std::ptrdiff_t>(size));
    return with_environment(image, entries + '\0', size);
}

// The expected verdict line. At 0x10000 it names no size; at 0x2000, for example, it reads
// "matches over 0x2000 bytes (the board's environment size)".
std::string verdict_for(std::size_t size)
{
    return size == 0x10000 ? " spi.bin environment checksum matches"
                           : " spi.bin environment checksum matches over " + hex_text(size) +
                                 " bytes (the board's environment size)";
}

class PackEnvironmentSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PackEnvironmentSize, RoundTripAndResaveGiveTheImageBack)
{
    const ScratchDir dir;
    const ByteVector image = sample_with_environment_of(GetParam());
    dir.write("spi.bin", image);
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, pack_console({" u-boot.bin unchanged", " env_uboot unchanged",
                                        " w-load.bin unchanged", verdict_for(GetParam()),
                                        " spi-new.bin created", "all done, press any key to quit"}));
    EXPECT_TRUE(dir.read("spi-new.bin") == image);

    std::string resaved = "\xEF\xBB\xBF";  // as Notepad saves it: the same entries
    for (const std::uint8_t b : dir.read("env_uboot")) {
        resaved += b == '\n' ? std::string("\r\n") : std::string(1, static_cast<char>(b));
    }
    dir.write("env_uboot", bytes_of(resaved));
    const ToolRun again = run_tool(dir.path(), {.program = Program::TessolanPack});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.output,
              pack_console({" u-boot.bin unchanged", " env_uboot: UTF-8 byte-order mark at the start dropped",
                            " env_uboot: CR before each LF dropped (Windows line ends)",
                            " env_uboot unchanged", " w-load.bin unchanged", verdict_for(GetParam()),
                            " spi-new.bin created", "all done, press any key to quit"}));
    EXPECT_TRUE(dir.read("spi-new.bin") == image) << "an edit that changes no entry changes no byte";
}

TEST_P(PackEnvironmentSize, EditIsPackedAtTheBoardsSizeAndSaid)
{
    const std::size_t size = GetParam();
    const ScratchDir dir;
    const ByteVector image = sample_with_environment_of(size);
    dir.write("spi.bin", image);
    std::string text = "ipaddr=10.0.0.2 \n";
    std::string entries = std::string("ipaddr=10.0.0.2 ") + '\0';
    for (const auto& entry : sample_environment_entries()) {
        const std::string edited = entry == "bootdelay=3" ? "bootdelay=0" : entry;
        if (entry != "stdin=serial") {
            text += edited + "\n";
            entries += edited + '\0';
        }
    }
    dir.write("env_uboot", bytes_of(text));

    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    const ByteVector expected = with_environment(image, entries + '\0', size);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output,
              pack_console(
                  {" u-boot.bin absent, region kept from spi.bin",
                   " env_uboot: line 1 ends with a space or tab, kept as part of the value",
                   " env_uboot: changed bootdelay", " env_uboot: added ipaddr", " env_uboot: removed stdin",
                   std::string(" env_uboot: stdin removed: the boot loader's console may no longer be where "
                               "it was, and its keys or messages may go elsewhere"),
                   " env_uboot packed: 8 entries in 0xF2 of " + hex_text(size - 5) + " bytes, checksum " +
                       checksum_at(expected, 0x60000),
                   " w-load.bin absent, region kept from spi.bin", verdict_for(size), " spi-new.bin created",
                   "all done, press any key to quit"}));
    EXPECT_TRUE(dir.read("spi-new.bin") == expected)
        << "the environment at its size, spi.bin's bytes after it";
}

// Three sizes below the region's 0x10000 and the region itself, which takes the other branch of
// verdict_for() and has no code after the environment.
INSTANTIATE_TEST_SUITE_P(Sizes, PackEnvironmentSize, ::testing::Values(0x400U, 0x2000U, 0x3C00U, 0x10000U),
                         [](const auto& info) { return hex_text(info.param); });

struct Refusal {
    const char* name;
    std::function<void(const ScratchDir&)> setup;  // after cut_sample()
    // The note about an earlier spi-new.bin is left out here, because the test adds it where it
    // applies.
    std::vector<std::string> lines;                // after the banner
    friend void PrintTo(const Refusal& value, std::ostream* out) { *out << value.name; }
};

class PackRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(PackRefused, SaysWhatToFixAndLeavesTheFolderAsItWas)
{
    const ScratchDir dir;
    cut_sample(dir);
    GetParam().setup(dir);
    // Taken after the setup, so the case's own edits count as the state to be preserved.
    const auto before = contents(dir);

    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    // Every folder holds an earlier spi-new.bin, which a refusal says is not this run's.
    auto lines = GetParam().lines;
    // The note is due when the line before the last gives a reason for not creating spi-new.bin
    // and a regular file of that name is there. NoImage has no such line and OutputIsAFolder no
    // such file, so neither gets it. The size is tested first because size() - 2 would wrap round
    // for a shorter list.
    if (lines.size() >= 2 && lines[lines.size() - 2].starts_with(" spi-new.bin not created: ") &&
        fs::is_regular_file(dir / "spi-new.bin")) {
        // Placed before the last element, so the closing line that asks for a key stays last.
        lines.insert(
            lines.end() - 1,
            " spi-new.bin: the one in this folder is from an earlier run and does not hold these parts");
    }
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, pack_console(lines));
    EXPECT_TRUE(contents(dir) == before) << "the folder changed";
}

const std::string NOT_DONE = "spi-new.bin was not created, press any key to quit";

INSTANTIATE_TEST_SUITE_P(
    Cases, PackRefused,
    ::testing::Values(
        Refusal{"NoImage",
                [](const ScratchDir& d) { fs::remove(d / "spi.bin"); },
                {"cannot find the spi.bin input file", NOT_DONE}},
        Refusal{
            "ImageShorterThanTheLoaderOffset",
            [](const ScratchDir& d) { d.write("spi.bin", ByteVector(0x1000, 0xFF)); },
            {" spi.bin: every byte is 0xFF (an erased chip, or no chip answered)",
             " spi-new.bin not created: spi.bin holds 0x1000 bytes, fewer than the 0x70000 before its loader image",
             NOT_DONE}},
        Refusal{"EnvironmentLineWithoutEquals",
                [](const ScratchDir& d) { d.write("env_uboot", bytes_of("bootdelay=0\nbootcmd\n")); },
                {" u-boot.bin unchanged", " env_uboot not packed: line 2 has no \"=\"",
                 " w-load.bin unchanged", " spi.bin environment checksum matches",
                 " spi-new.bin not created: env_uboot not packed", NOT_DONE}},
        Refusal{"EnvironmentOfBlankLines",
                [](const ScratchDir& d) { d.write("env_uboot", bytes_of("\xEF\xBB\xBF\n\n")); },
                {" u-boot.bin unchanged", " env_uboot: UTF-8 byte-order mark at the start dropped",
                 " env_uboot: 2 empty lines skipped (an empty entry would end the environment)",
                 " env_uboot not packed: no entry (the board would start without bootcmd)",
                 " w-load.bin unchanged", " spi.bin environment checksum matches",
                 " spi-new.bin not created: env_uboot not packed", NOT_DONE}},
        Refusal{"EnvironmentIsAFolder",
                [](const ScratchDir& d) {
                    fs::remove(d / "env_uboot");
                    fs::create_directory(d / "env_uboot");
                },
                {" u-boot.bin unchanged", " env_uboot not packed: is a directory", " w-load.bin unchanged",
                 " spi.bin environment checksum matches", " spi-new.bin not created: env_uboot not packed",
                 NOT_DONE}},
        Refusal{
            "EditedLineOfAValueWithLineFeeds",
            [](const ScratchDir& d) {
                d.write("spi.bin", with_environment(sample().image, SCRIPT_ENTRIES));
                d.write("env_uboot", bytes_of("bootdelay=3\nscript=echo hi\nsetenv bootargs tty\n\nboot\n"
                                              "crval=x\r\nbootcmd=run script\n"));
            },
            {" u-boot.bin unchanged",
             " env_uboot: 1 line ends with CR LF and 6 with LF alone: each CR kept in its entry",
             " env_uboot: 1 empty line skipped (an empty entry would end the environment)",
             std::string(" env_uboot not packed: line 2 edits \"script\", a value with line feeds, which "
                         "cannot be edited as text (restore its 4 lines, then use fw_setenv on spi-new.bin)"),
             " env_uboot not packed: line 3 has no \"=\"", " w-load.bin unchanged",
             " spi.bin environment checksum matches", " spi-new.bin not created: env_uboot not packed",
             NOT_DONE}},
        Refusal{"OutputIsAFolder",
                [](const ScratchDir& d) {
                    fs::remove(d / "spi-new.bin");
                    fs::create_directory(d / "spi-new.bin");
                },
                {" u-boot.bin unchanged", " env_uboot unchanged", " w-load.bin unchanged",
                 " spi.bin environment checksum matches", " spi-new.bin not created: is a directory",
                 NOT_DONE}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only spi.bin is present. The absent parts are no error: each region is taken from spi.bin and
// the exit status is 0.
TEST(PackRun, AbsentPartsKeepTheirRegions)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, pack_console({" u-boot.bin absent, region kept from spi.bin",
                                        " env_uboot absent, region kept from spi.bin",
                                        " w-load.bin absent, region kept from spi.bin",
                                        " spi.bin environment checksum matches", " spi-new.bin created",
                                        "all done, press any key to quit"}));
    EXPECT_EQ(dir.read("spi-new.bin"), sample().image);
}

// The text a program writes to standard output, with the CR LF of Windows' text mode as LF.
std::string unix_line_ends(std::string text)
{
    // The search goes on from the place of the erased CR, where the LF now stands, so one CR goes
    // for each line end: CR CR LF becomes CR LF, not LF.
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    return text;
}

struct Arguments {
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
    // Left empty for a wrong call. Every text starts with an empty one, so the test checks
    // separately that such a call prints nothing.
    std::string output_start;  // what standard output starts with
    friend void PrintTo(const Arguments& value, std::ostream* out) { *out << value.name; }
};

class PackArguments : public ::testing::TestWithParam<Arguments> {};

TEST_P(PackArguments, AnswerWithoutTouchingAFile)
{
    const ScratchDir dir;
    // A complete set of parts that would pack successfully, so an argument wrongly taken for a
    // normal run would replace spi-new.bin and show in the comparison of the folder.
    cut_sample(dir);
    const auto before = contents(dir);
    const ToolRun run =
        run_tool(dir.path(), {.program = Program::TessolanPack, .arguments = GetParam().arguments});
    EXPECT_EQ(run.exit_code, GetParam().exit_code);
    EXPECT_TRUE(unix_line_ends(run.output).starts_with(GetParam().output_start)) << run.output;
    if (GetParam().exit_code != 0) {
        EXPECT_EQ(run.output, "") << "the usage of a wrong call goes to standard error";
    }
    EXPECT_TRUE(contents(dir) == before) << "the folder changed";
}

// The usage, then the options first.
const std::string USAGE_START = "usage: tessolan-pack [-n | --check | --fw-env-config | --flashrom-layout |\n"
                                "                      --verify FILE | -h | --help | -V | --version]\n"
                                "\n"
                                "-n, --check plans,";

INSTANTIATE_TEST_SUITE_P(
    Cases, PackArguments,
    ::testing::Values(Arguments{"Help", {"--help"}, 0, USAGE_START},
                      Arguments{"ShortHelp", {"-h"}, 0, USAGE_START},
                      Arguments{"WindowsHelp", {"/?"}, 0, USAGE_START},
                      Arguments{"Version", {"--version"}, 0, "tessolan-pack " TESSOLAN_VERSION "\n"},
                      Arguments{"ShortVersion", {"-V"}, 0, "tessolan-pack " TESSOLAN_VERSION "\n"},
                      Arguments{"Unknown", {"-o"}, 2, ""}, Arguments{"HelpAndMore", {"--help", "x"}, 2, ""},
                      Arguments{"VerifyWithoutAFile", {"--verify"}, 2, ""},
                      Arguments{"VerifyTwoFiles", {"--verify", "a.bin", "b.bin"}, 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --fw-env-config exits 0 with a configuration, and 1 with nothing on standard output wherever it
// can print none: the user's `> fw_env.config` is then empty, and the shell's `&&` stops.
TEST(FwEnvConfigRun, ExitsOneWhereItPrintsNoConfiguration)
{
    ByteVector broken = sample().image;
    broken[0x60000] ^= 0x01;
    const std::vector<std::pair<const char*, std::function<void(const ScratchDir&)>>> folders = {
        {"NoSpiBin", [](const ScratchDir&) {}},
        {"SpiBinAFolder", [](const ScratchDir& dir) { std::filesystem::create_directory(dir / "spi.bin"); }},
        {"NoChecksum", [&](const ScratchDir& dir) { dir.write("spi.bin", broken); }},
    };
    for (const auto& [name, make] : folders) {
        const ScratchDir dir;
        make(dir);
        const ToolRun run =
            run_tool(dir.path(), {.program = Program::TessolanPack, .arguments = {"--fw-env-config"}});
        EXPECT_EQ(run.exit_code, 1) << name;
        EXPECT_EQ(run.output, "") << name;
    }
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    const ToolRun run =
        run_tool(dir.path(), {.program = Program::TessolanPack, .arguments = {"--fw-env-config"}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(unix_line_ends(run.output).starts_with("spi-new.bin 0x60000 0x10000\n")) << run.output;
}

// The usage ends with the exit statuses, and fits a console of 80 columns, where a line of all 80
// would wrap: every line is 79 characters at most.
TEST(PackArguments, HelpFitsAnEightyColumnConsoleAndEndsWithTheExitStatuses)
{
    const ScratchDir dir;
    for (const char* help : {"--help", "/?"}) {
        const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack, .arguments = {help}});
        const std::string text = unix_line_ends(run.output);
        EXPECT_TRUE(
            text.ends_with("not (or the configuration cannot be told, or the read-back differs), 2 for an\n"
                           "argument not understood, which writes no file.\n"))
            << text;
        for (std::size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            EXPECT_LE(end - start, 79U) << help << ": " << text.substr(start, end - start);
        }
    }
}

}  // namespace
}  // namespace tessolan::testing
