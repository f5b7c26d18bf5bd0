// The built tool, run in scratch folders: its outputs, its console bytes and its exit status.

#include "scratch.hpp"
#include "tool_process.hpp"

#include "app/banner.hpp"
#include "tools/sample_image.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <functional>
#include <thread>

#include <unistd.h>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> ALL_CREATED = {" env_uboot created", " w-load.bin created", " u-boot.bin created",
                                              "all done, press any key to quit"};
const std::vector<std::string> NO_INPUT = {"cannot find the spi.bin input file", " press any key to quit"};
// The outputs by the names the user knows, in the order the tool writes them.
constexpr std::array<const char*, 3> OUTPUT_NAMES = {"env_uboot", "w-load.bin", "u-boot.bin"};
const std::set<std::string> ALL_FILES = {"spi.bin", "env_uboot", "w-load.bin", "u-boot.bin"};

// The exact bytes of the console: the banner, then `lines`, each ended by CR LF.
std::string console(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : banner_lines()) {
        text += line + "\r\n";
    }
    for (const auto& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

bool running_as_root() { return ::geteuid() == 0; }

struct SampleOutputs {
    Bytes image = make_sample_image();
    Bytes boot_loader{image.begin(), image.begin() + SAMPLE_BOOT_LOADER_SIZE + 16};
    Bytes loader{image.begin() + 0x70000, image.end()};
    Bytes environment;

    SampleOutputs()
    {
        for (const auto& entry : sample_environment_entries()) {
            environment.insert(environment.end(), entry.begin(), entry.end());
            environment.push_back('\n');
        }
    }
};

const SampleOutputs& sample()
{
    static const SampleOutputs outputs;
    return outputs;
}

void expect_sample_outputs(const ScratchDir& dir)
{
    EXPECT_EQ(dir.read("env_uboot"), sample().environment);
    EXPECT_EQ(dir.read("w-load.bin"), sample().loader);
    EXPECT_EQ(dir.read("u-boot.bin"), sample().boot_loader);
}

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

INSTANTIATE_TEST_SUITE_P(Launches, SampleRun,
                         ::testing::Values(Launch{"InputNull", {}}, Launch{"InputClosed", {.input = Input::Closed}},
                                           Launch{"InputAPipeKeptOpen", {.input = Input::OpenPipe}},
                                           Launch{"ArgumentsIgnored", {.arguments = {"--help", "-o", "other.bin"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Run, ReplacesEarlierOutputsWhole)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    for (const char* name : OUTPUT_NAMES) {
        dir.write(name, Bytes(sample().image.size() + 1000, 'o'));
    }
    const ToolRun run = run_tool(dir.path());
    EXPECT_EQ(run.exit_code, 0);
    expect_sample_outputs(dir);
    EXPECT_EQ(dir.names(), ALL_FILES);
}

TEST(Run, EmptyImageGivesEmptyOutputs)
{
    const ScratchDir dir;
    dir.write("spi.bin", {});
    const ToolRun run = run_tool(dir.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, console(ALL_CREATED));
    for (const char* name : OUTPUT_NAMES) {
        EXPECT_TRUE(dir.read(name).empty()) << name;
    }
}

TEST(Run, ReplacesALinkWithoutWritingWhereItPoints)
{
    const ScratchDir dir;
    const ScratchDir elsewhere;
    elsewhere.write("target", bytes_of("kept"));
    dir.write("spi.bin", sample().image);
    fs::create_symlink(elsewhere / "target", dir / "env_uboot");

    const ToolRun run = run_tool(dir.path());

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "env_uboot")));
    expect_sample_outputs(dir);
    EXPECT_EQ(elsewhere.read("target"), bytes_of("kept"));
}

TEST(Run, ConsoleReaderGoneDoesNotStopTheRun)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    const ToolRun run = run_tool(dir.path(), {.output_reader_gone = true});
    EXPECT_EQ(run.exit_code, 0);
    expect_sample_outputs(dir);
}

class MissingInput : public ::testing::TestWithParam<std::pair<const char*, std::function<void(const ScratchDir&)>>> {};

TEST_P(MissingInput, IsToldAndTouchesNothing)
{
    const ScratchDir dir;
    GetParam().second(dir);
    dir.write("w-load.bin", bytes_of("earlier"));
    fs::create_directory(dir / "u-boot.bin");
    const auto earlier_time = fs::last_write_time(dir / "w-load.bin") - std::chrono::hours(1);
    fs::last_write_time(dir / "w-load.bin", earlier_time);
    const auto names = dir.names();

    const ToolRun run = run_tool(dir.path());

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, console(NO_INPUT));
    EXPECT_EQ(dir.names(), names);
    EXPECT_EQ(dir.read("w-load.bin"), bytes_of("earlier"));
    EXPECT_EQ(fs::last_write_time(dir / "w-load.bin"), earlier_time);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingInput,
    ::testing::Values(std::pair{"NoImage", [](const ScratchDir&) {}},
                      std::pair{"ImageIsAFolder", [](const ScratchDir& d) { fs::create_directory(d / "spi.bin"); }},
                      std::pair{"ImageIsADanglingLink",
                                [](const ScratchDir& d) { fs::create_symlink(d / "gone", d / "spi.bin"); }}),
    [](const auto& info) { return std::string(info.param.first); });

// A run in which some outputs cannot be written: each is reported with its reason, what an
// earlier run left under its name stays, the others are still written, and nothing else remains.
struct Failure {
    const char* name;
    std::function<void(const ScratchDir&)> setup;
    ToolOptions options;
    std::vector<std::string> reports;
    bool needs_root = false;
    friend void PrintTo(const Failure& value, std::ostream* out) { *out << value.name; }
};

class OutputFailure : public ::testing::TestWithParam<Failure> {};

void earlier_outputs(const ScratchDir& dir)
{
    dir.write("spi.bin", sample().image);
    for (const char* name : OUTPUT_NAMES) {
        dir.write(name, bytes_of(std::string("earlier ") + name));
    }
}

TEST_P(OutputFailure, IsReportedAndKeepsTheEarlierFile)
{
    const Failure& failure = GetParam();
    if (failure.needs_root && !running_as_root()) {
        GTEST_SKIP() << "needs a file owned by another user";
    }
    const ScratchDir dir;
    earlier_outputs(dir);
    failure.setup(dir);
    const auto names = dir.names();

    const ToolRun run = run_tool(dir.path(), failure.options);

    auto expected = failure.reports;
    expected.emplace_back("some files were not created, press any key to quit");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, console(expected));
    EXPECT_EQ(dir.names(), names) << "a temporary file was left behind";
    const std::pair<const char*, const Bytes*> outputs[] = {{"env_uboot", &sample().environment},
                                                            {"w-load.bin", &sample().loader},
                                                            {"u-boot.bin", &sample().boot_loader}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [name, bytes] = outputs[i];
        if (!fs::is_regular_file(dir / name)) {
            continue;
        }
        const bool created = failure.reports[i].ends_with(" created");
        EXPECT_EQ(dir.read(name), created ? *bytes : bytes_of(std::string("earlier ") + name)) << name;
    }
}

void chmod(const fs::path& path, fs::perms perms) { fs::permissions(path, perms); }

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
        Failure{"OutputWithoutWriteBits", [](const ScratchDir& d) { chmod(d / "u-boot.bin", fs::perms::owner_read); },
                {},
                {" env_uboot created", " w-load.bin created", " u-boot.bin not created: is write-protected"}},
        Failure{"OutputOfAnotherUser", [](const ScratchDir& d) { chmod(d.path(), fs::perms::all); },
                {.as_other_user = true},
                {" env_uboot not created: is write-protected", " w-load.bin not created: is write-protected",
                 " u-boot.bin not created: is write-protected"},
                true},
        Failure{"FileSizeLimit", [](const ScratchDir&) {}, {.file_size_limit = 1024 * 1024},
                {" env_uboot created", " w-load.bin not created: File too large", " u-boot.bin created"}},
        Failure{"UnreadableImage",
                [](const ScratchDir& d) {
                    chmod(d.path(), fs::perms::all);
                    for (const char* name : OUTPUT_NAMES) {
                        chmod(d / name, fs::perms::all);
                    }
                    chmod(d / "spi.bin", fs::perms::none);
                },
                {.as_other_user = true},
                {" env_uboot not created: cannot read spi.bin: Permission denied",
                 " w-load.bin not created: cannot read spi.bin: Permission denied",
                 " u-boot.bin not created: cannot read spi.bin: Permission denied"}},
        Failure{"FolderNotWritable",
                [](const ScratchDir& d) {
                    for (const char* name : OUTPUT_NAMES) {
                        chmod(d / name, fs::perms::all);
                    }
                    chmod(d.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
                },
                {.as_other_user = true},
                {" env_uboot not created: Permission denied", " w-load.bin not created: Permission denied",
                 " u-boot.bin not created: Permission denied"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The tool ended by a signal while it writes an output leaves the earlier file and no temporary one.
class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, LeavesNoTemporaryFile)
{
    const ScratchDir dir;
    {
        const Bytes blocks = image_of(0x70100, 0);
        dir.write("spi.bin", blocks);
        // A large sparse image, so the loader copy is still running when the signal comes.
        fs::resize_file(dir / "spi.bin", std::uintmax_t{1} << 30);
    }
    dir.write("w-load.bin", bytes_of("earlier"));
    ToolProcess tool(dir.path());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        for (const auto& name : dir.names()) {
            writing = writing || name.starts_with("w-load.bin.");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(writing) << "the loader image was never written";
    ::kill(tool.pid(), GetParam());
    const ToolRun run = tool.finish();

    EXPECT_EQ(run.signal, GetParam());
    EXPECT_EQ(dir.names(), (std::set<std::string>{"spi.bin", "env_uboot", "w-load.bin"}));
    EXPECT_EQ(dir.read("w-load.bin"), bytes_of("earlier"));
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT    ? "Interrupt"
                                                : info.param == SIGTERM ? "Terminate"
                                                                        : "HangUp");
                         });

}  // namespace
}  // namespace tessolan::testing
