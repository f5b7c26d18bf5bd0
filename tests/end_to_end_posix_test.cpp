// The built tool on POSIX systems: links, other users, resource limits and signals.

#include "run_expectations.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

bool running_as_root() { return ::geteuid() == 0; }

void chmod(const fs::path& path, fs::perms perms) { fs::permissions(path, perms); }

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

TEST(Run, DanglingLinkAsImageIsMissing)
{
    const ScratchDir dir;
    fs::create_symlink(dir / "gone", dir / "spi.bin");
    const auto names = dir.names();
    const ToolRun run = run_tool(dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, console(NO_INPUT));
    EXPECT_EQ(dir.names(), names);
}

class PosixOutputFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(PosixOutputFailure, IsReportedAndKeepsTheEarlierFile)
{
    if (GetParam().needs_root && !running_as_root()) {
        GTEST_SKIP() << "needs a file owned by another user";
    }
    expect_failure_reported(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PosixOutputFailure,
    ::testing::Values(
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
    large_image_run(dir);
    // Started from a pipe that stays open, as by a script that keeps its own input.
    ToolProcess tool(dir.path(), {.input = Input::OpenPipe});
    ASSERT_TRUE(temporary_file_appears(dir, "w-load.bin")) << "the loader image was never written";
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
