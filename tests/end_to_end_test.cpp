// The built tool, run in scratch folders: its outputs, its console bytes and its exit status.

#include "run_expectations.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

struct Launch {
    const char* name;
    ToolOptions options;
    friend void PrintTo(const Launch& value, std::ostream* out) { *out << value.name; }
};

class SampleRun : public ::testing::TestWithParam<Launch> {};

TEST_P(SampleRun, WritesTheThreeImagesExactly)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);

    const ToolRun run = run_tool(dir.path(), GetParam().options);

    ASSERT_TRUE(run.finished) << "the tool waited although no key can arrive";
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, console(ALL_CREATED));
    expect_sample_outputs(dir);
    EXPECT_EQ(dir.names(), ALL_FILES);
}

INSTANTIATE_TEST_SUITE_P(
    Launches, SampleRun,
    ::testing::Values(Launch{"InputNull", {}}, Launch{"InputClosed", {.input = Input::Closed}},
                      Launch{"InputAPipeKeptOpen", {.input = Input::OpenPipe}},
                      Launch{"ArgumentsIgnored", {.arguments = {"--help", "-o", "other.bin"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Run, ReplacesLongerEarlierOutputsWholeAndKeepsThem)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    const ByteVector longer(sample().image.size() + 1000, 'o');
    for (const char* name : OUTPUT_NAMES) {
        dir.write(name, longer);
    }
    const ToolRun run = run_tool(dir.path());
    EXPECT_EQ(run.exit_code, 0);
    expect_sample_outputs(dir);
    for (const char* name : OUTPUT_NAMES) {
        EXPECT_TRUE(dir.read(std::string(name) + ".old") == longer) << name;
    }
    EXPECT_EQ(dir.names(), ALL_FILES_AND_EARLIER);
}

TEST(Run, EmptyImageGivesEmptyOutputs)
{
    const ScratchDir dir;
    dir.write("spi.bin", {});
    const ToolRun run = run_tool(dir.path());
    EXPECT_EQ(run.exit_code, 0);
    auto lines = ALL_CREATED;
    lines.insert(lines.begin(), " spi.bin is empty: nothing was read from a chip");
    EXPECT_EQ(run.output, console(lines));
    for (const char* name : OUTPUT_NAMES) {
        EXPECT_TRUE(dir.read(name).empty()) << name;
    }
}

TEST(Run, ConsoleReaderGoneDoesNotStopTheRun)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    const ToolRun run = run_tool(dir.path(), {.output_reader_gone = true});
    EXPECT_EQ(run.exit_code, 0);
    expect_sample_outputs(dir);
}

TEST(Run, ConsoleRedirectedToAFileHoldsExactlyItsLines)
{
    const ScratchDir dir;
    const ScratchDir elsewhere;
    dir.write("spi.bin", sample().image);
    const ToolRun run = run_tool(dir.path(), {.output_file = elsewhere / "console.txt"});
    EXPECT_EQ(run.exit_code, 0);
    const ByteVector text = elsewhere.read("console.txt");
    EXPECT_EQ(std::string(text.begin(), text.end()), console(ALL_CREATED));
    EXPECT_EQ(dir.names(), ALL_FILES);
}

// Without an acceptable spi.bin either program says so, names what the folder holds instead where
// that is a near miss, and touches no file.
struct Missing {
    const char* name;
    std::function<void(const ScratchDir&)> setup;
    std::optional<std::string> instead;  // the line after "cannot find the spi.bin input file"
    friend void PrintTo(const Missing& value, std::ostream* out) { *out << value.name; }
};

class MissingInput : public ::testing::TestWithParam<Missing> {};

TEST_P(MissingInput, IsSaidWithWhatStandsInsteadAndNoFileIsTouched)
{
    const ScratchDir dir;
    GetParam().setup(dir);
    dir.write("w-load.bin", bytes_of("earlier"));
    fs::create_directory(dir / "u-boot.bin");
    const auto earlier_time = fs::last_write_time(dir / "w-load.bin") - std::chrono::hours(1);
    fs::last_write_time(dir / "w-load.bin", earlier_time);
    const auto names = dir.names();

    for (const Program program : {Program::Tessolan, Program::TessolanPack}) {
        const ToolRun run = run_tool(dir.path(), {.program = program});
        std::vector<std::string> lines = {"cannot find the spi.bin input file"};
        if (GetParam().instead) {
            lines.push_back(*GetParam().instead);
        }
        EXPECT_EQ(run.exit_code, 1);
        if (program == Program::Tessolan) {
            lines.emplace_back(" press any key to quit");
            EXPECT_EQ(run.output, console(lines));
        } else {
            lines.emplace_back("spi-new.bin was not created, press any key to quit");
            EXPECT_EQ(run.output, pack_console(lines));
        }
        EXPECT_EQ(dir.names(), names);
        EXPECT_EQ(dir.read("w-load.bin"), bytes_of("earlier"));
        EXPECT_EQ(fs::last_write_time(dir / "w-load.bin"), earlier_time);
    }
}

// A dump named on the command line is not read under its own name, and is said; where spi.bin is
// there, the arguments change nothing.
TEST(MissingInput, NamesTheFileGivenOnTheCommandLine)
{
    const ScratchDir dir;
    dir.write("mydump.bin", sample().image);
    const auto names = dir.names();
    const ToolRun run = run_tool(dir.path(), {.arguments = {"nothing.bin", "mydump.bin"}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, console({NO_INPUT[0], " rename mydump.bin to spi.bin: the tool reads no other name",
                                   NO_INPUT[1]}));
    EXPECT_EQ(dir.names(), names);

    dir.write("spi.bin", sample().image);
    const ToolRun cut = run_tool(dir.path(), {.arguments = {"mydump.bin"}});
    EXPECT_EQ(cut.exit_code, 0);
    EXPECT_EQ(cut.output, console(ALL_CREATED));
}

const std::string RENAME = "; rename the dump to spi.bin (Windows may hide an extension such as .bin)";

std::vector<Missing> missing_inputs()
{
    std::vector<Missing> missing = {
        {"NoImage", [](const ScratchDir&) {}, std::nullopt},
        {"ImageIsAFolder", [](const ScratchDir& d) { fs::create_directory(d / "spi.bin"); },
         " spi.bin in this folder is a folder, not a file"},
        {"ExtensionHidden", [](const ScratchDir& d) { d.write("spi.bin.bin", bytes_of("dump")); },
         " this folder holds spi.bin.bin" + RENAME},
        {"SeveralNearMisses",
         [](const ScratchDir& d) {
             for (const char* name :
                  {"spi.bin.txt", "spi.bin.bin", "spi.bin.1", "spi.bin.old", "spi.bin.zip"}) {
                 d.write(name, bytes_of("dump"));
             }
         },
         " this folder holds spi.bin.1, spi.bin.bin, spi.bin.old and 2 more names" + RENAME},
    };
#ifndef _WIN32
    // Windows compares names without case: there SPI.BIN is spi.bin.
    missing.push_back({"CaseDiffers", [](const ScratchDir& d) { d.write("SPI.BIN", bytes_of("dump")); },
                       " this folder holds SPI.BIN" + RENAME});
#endif
    return missing;
}

INSTANTIATE_TEST_SUITE_P(Folders, MissingInput, ::testing::ValuesIn(missing_inputs()),
                         [](const auto& info) { return std::string(info.param.name); });

// A spi.bin replaced or rewritten while the run is under way never gives outputs of two dumps.
struct Change {
    const char* name;
    std::function<void(const ScratchDir&)> change;
    friend void PrintTo(const Change& value, std::ostream* out) { *out << value.name; }
};

class ImageChangedDuringTheRun : public ::testing::TestWithParam<Change> {};

TEST_P(ImageChangedDuringTheRun, IsReportedForTheOutputStillToCome)
{
    expect_change_reported(GetParam().change);
}

ByteVector another_dump() { return image_of(sample().image.size(), 0x5A); }

INSTANTIATE_TEST_SUITE_P(
    Ways, ImageChangedDuringTheRun,
    ::testing::Values(Change{"ReplacedByAnotherFile",
                             [](const ScratchDir& d) {
                                 d.write("other.bin", another_dump());
                                 fs::rename(d / "other.bin", d / "spi.bin");
                             }},
                      Change{"RewrittenInPlaceLonger",
                             [](const ScratchDir& d) {
                                 ByteVector longer = another_dump();
                                 longer.resize(longer.size() + 0x1000);
                                 d.write("spi.bin", longer);
                             }},
                      // Rewritten within the file system's clock tick, only the time set shows it.
                      Change{"RewrittenInPlaceSameLength",
                             [](const ScratchDir& d) {
                                 const auto written = fs::last_write_time(d / "spi.bin");
                                 d.write("spi.bin", another_dump());
                                 fs::last_write_time(d / "spi.bin", written + std::chrono::seconds(2));
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

class OutputFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(OutputFailure, IsReportedAndKeepsTheEarlierFile) { expect_failure_reported(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFailure,
    ::testing::Values(
        Failure{"OutputIsAFolder",
                [](const ScratchDir& d) {
                    fs::remove(d / "w-load.bin");
                    fs::create_directory(d / "w-load.bin");
                },
                {},
                {" env_uboot created", " w-load.bin not created: is a directory", " u-boot.bin created"}},
        // On Windows this is the read-only attribute.
        Failure{
            "OutputWithoutWriteBits",
            [](const ScratchDir& d) { fs::permissions(d / "u-boot.bin", fs::perms::owner_read); },
            {},
            {" env_uboot created", " w-load.bin created", " u-boot.bin not created: is write-protected"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The temporary file is created only where no file of its name exists: one that is there already
// is left as it is, and the tool takes the next name.
TEST(Run, FileAtTheTemporaryNameIsLeftAlone)
{
    const ScratchDir dir;
    earlier_outputs(dir);
    ToolProcess tool(dir.path(), {.stop_at = ENVIRONMENT_OUTPUT_OPEN});
    ASSERT_TRUE(tool.stopped());
    const std::string taken = occupy_first_temporary_name(dir, tool);
    tool.go_on();
    const ToolRun run = tool.finish();

    EXPECT_EQ(run.exit_code, 0);
    expect_sample_outputs(dir);
    EXPECT_EQ(dir.read(taken), bytes_of("not the tool's"));
    auto names = ALL_FILES_AND_EARLIER;
    names.insert(taken);
    EXPECT_EQ(dir.names(), names);
}

// What a folder holds, as a second run must leave it: each entry's name, size and time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> listing(const ScratchDir& dir)
{
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> entries;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        entries[entry.path().filename().string()] = {entry.is_regular_file() ? entry.file_size() : 0,
                                                     entry.last_write_time()};
    }
    return entries;
}

// A run of either program started while another holds the folder says so, writes nothing and
// exits 1; the first run ends as it would alone, and the folder is free again after it.
TEST(OneRunAtATime, ASecondRunInTheFolderIsRefusedAndWritesNothing)
{
    const ScratchDir dir;
    earlier_outputs(dir);
    ToolProcess first(dir.path(), {.stop_at = LOADER_FIRST_WRITE});
    ASSERT_TRUE(first.stopped());
    for (const Program program : {Program::Tessolan, Program::TessolanPack}) {
        const auto before = listing(dir);
        const ToolRun second = run_tool(dir.path(), {.program = program});
        EXPECT_EQ(second.exit_code, 1);
        if (program == Program::Tessolan) {
            EXPECT_EQ(second.output,
                      console({" another run of tessolan or tessolan-pack is using this folder",
                               " press any key to quit"}));
        } else {
            EXPECT_EQ(second.output,
                      pack_console({" another run of tessolan or tessolan-pack is using this folder",
                                    "spi-new.bin was not created, press any key to quit"}));
        }
        EXPECT_EQ(listing(dir), before) << "a refused run touched the folder";
    }
    first.go_on();
    EXPECT_EQ(first.finish().exit_code, 0);
    expect_sample_outputs(dir);
    EXPECT_EQ(run_tool(dir.path()).exit_code, 0) << "the folder is free once the first run ended";
}

// The pack holds the folder until spi-new.bin is in place: a cut started while it writes is
// refused, and the pack ends as it would alone.
TEST(OneRunAtATime, ACutWhileThePackWritesIsRefused)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    dir.write("env_uboot", bytes_of("bootdelay=0\n"));
    ToolProcess pack(dir.path(),
                     {.program = Program::TessolanPack, .stop_at = StopAt{FileOperation::Write, 1}});
    ASSERT_TRUE(pack.stopped());
    const auto before = listing(dir);
    const ToolRun cut = run_tool(dir.path());
    EXPECT_EQ(cut.exit_code, 1);
    EXPECT_EQ(cut.output, console({" another run of tessolan or tessolan-pack is using this folder",
                                   " press any key to quit"}));
    EXPECT_EQ(listing(dir), before) << "the refused cut touched the folder";
    pack.go_on();
    EXPECT_EQ(pack.finish().exit_code, 0);
    EXPECT_EQ(dir.read("env_uboot"), bytes_of("bootdelay=0\n")) << "the cut replaced the packed edit";
}

// A run killed while it holds the folder leaves it free: the system drops the lock.
TEST(OneRunAtATime, AKilledRunLeavesTheFolderFree)
{
    const ScratchDir dir;
    earlier_outputs(dir);
    {
        ToolProcess killed(dir.path(), {.stop_at = LOADER_FIRST_WRITE});
        ASSERT_TRUE(killed.stopped());
        EXPECT_FALSE(killed.finish(std::chrono::milliseconds(200)).finished);
    }
    const ToolRun run = run_tool(dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    expect_sample_outputs(dir);
}

// A run over its own outputs, one of them write-protected (the read-only attribute on Windows):
// that output already holds the run's bytes, so it is created as an equal output is, and stays.
TEST(Run, AWriteProtectedOutputThatHoldsTheBytesIsCreated)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    fs::permissions(dir / "u-boot.bin",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const ToolRun run = run_tool(dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, console(ALL_CREATED));
    expect_sample_outputs(dir);
    EXPECT_EQ(fs::status(dir / "u-boot.bin").permissions() & fs::perms::owner_write, fs::perms::none);
    fs::permissions(dir / "u-boot.bin", fs::perms::owner_write, fs::perm_options::add);
}

#ifdef _WIN32
constexpr int PAIRS = 24;  // each process start costs a good part of a second under Wine
#else
constexpr int PAIRS = 200;
#endif

// Two runs started at once over an edited env_uboot, again and again: each is done or refused
// with its line, the edit survives as env_uboot.old, and no temporary name is left.
TEST(OneRunAtATime, TwoRunsStartedAtOnceLoseNoEdit)
{
    const ByteVector edited = bytes_of("bootdelay=9\nedited=1\n");
    const std::string refused =
        console({" another run of tessolan or tessolan-pack is using this folder", " press any key to quit"});
    const std::set<std::string> expected = {"spi.bin", "env_uboot", "env_uboot.old", "w-load.bin",
                                            "u-boot.bin"};
    for (int pair = 0; pair < PAIRS; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        const ScratchDir dir;
        dir.write("spi.bin", sample().image);
        dir.write("env_uboot", edited);
        ToolProcess one(dir.path());
        ToolProcess other(dir.path());
        int done = 0;
        for (ToolProcess* tool : {&one, &other}) {
            const ToolRun run = tool->finish();
            ASSERT_TRUE(run.exit_code == 0 || (run.exit_code == 1 && run.output == refused)) << run.output;
            done += run.exit_code == 0 ? 1 : 0;
        }
        EXPECT_GE(done, 1);
        EXPECT_EQ(dir.names(), expected);
        EXPECT_EQ(dir.read("env_uboot.old"), edited);
        EXPECT_EQ(dir.read("env_uboot"), sample().environment);
    }
}

}  // namespace
}  // namespace tessolan::testing
