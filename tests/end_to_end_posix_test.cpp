// The built tool on POSIX systems: links, other users, resource limits and signals.

#include "run_expectations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

// Tests that mount a file system or run the tool as another user check this first and skip when it
// is false, because both take root's rights.
bool running_as_root() { return ::geteuid() == 0; }

// The given perms replace the whole mode rather than being added to it, so a caller must name each
// bit that is to remain. A path that cannot be changed throws, which fails the test during its
// setup.
void chmod(const fs::path& path, fs::perms perms) { fs::permissions(path, perms); }

TEST(PosixRun, ReplacesALinkWithoutWritingWhereItPoints)
{
    const ScratchDir dir;
    // The link's target lives in a second folder, so a write that followed the link would show
    // there while the names in the first folder looked right.
    const ScratchDir elsewhere;
    elsewhere.write("target", bytes_of("kept"));
    dir.write("spi.bin", sample().image);
    fs::create_symlink(elsewhere / "target", dir / "env_uboot");

    const ToolRun run = run_tool(dir.path());

    EXPECT_EQ(run.exit_code, 0);
    // symlink_status does not follow links, so a regular file here means the link itself was
    // replaced. Plain status would also be satisfied by the link still leading to its target.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "env_uboot")));
    expect_sample_outputs(dir);
    EXPECT_EQ(elsewhere.read("target"), bytes_of("kept"));
}

TEST(PosixRun, DanglingLinkAsImageIsMissingAndSaid)
{
    const ScratchDir dir;
    // The name exists in the folder but opening it fails as if the file were absent, so the output
    // has to explain the difference between the two.
    fs::create_symlink(dir / "gone", dir / "spi.bin");
    const auto names = dir.names();
    const ToolRun run = run_tool(dir.path());
    EXPECT_EQ(run.exit_code, 1);
    // The line about the link goes between the two usual lines for a folder without input, which
    // are still expected word for word.
    EXPECT_EQ(run.output,
              console({NO_INPUT[0], " spi.bin in this folder is a link that leads nowhere", NO_INPUT[1]}));
    EXPECT_EQ(dir.names(), names);
}

// spi.bin changed while tessolan-pack streams its tail into spi-new.bin: the image would be of
// two dumps, or cut short, so it is not created, whatever w-load.bin is. The pack holds still at
// its first write, the front of the new image, before any byte of the tail is read.
struct ImageChange {
    const char* name;
    // Called while the pack is held at its first write, so it acts on a file the pack is already
    // working from.
    std::function<void(const ScratchDir&)> change;
    // googletest finds this friend through the argument's type and prints the short name in
    // failure messages instead of the raw bytes of the struct.
    friend void PrintTo(const ImageChange& value, std::ostream* out) { *out << value.name; }
};
struct LoaderPart {
    const char* name;
    // Called before the pack starts, unlike ImageChange's callback, so the loader is settled for
    // the whole run.
    std::function<void(const ScratchDir&)> lay;
    friend void PrintTo(const LoaderPart& value, std::ostream* out) { *out << value.name; }
};

// Combine pairs each of the three image changes with each of the three loader states, nine cases
// in all, and each must end the same way.
class PackImageChangedDuringThePass : public ::testing::TestWithParam<std::tuple<ImageChange, LoaderPart>> {};

TEST_P(PackImageChangedDuringThePass, CreatesNoImage)
{
    const auto& [change, loader] = GetParam();
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    dir.write("env_uboot", sample().environment);
    dir.write("spi-new.bin", bytes_of("earlier"));
    loader.lay(dir);
    // ToolProcess is used instead of run_tool because the test has to act between the start of the
    // pack and its end.
    ToolProcess pack(dir.path(),
                     {.program = Program::TessolanPack, .stop_at = StopAt{FileOperation::Write, 1}});
    // Without the hold the change would race with the pack and might come before its start or
    // after its end, so the test gives up here rather than go on.
    ASSERT_TRUE(pack.stopped());
    change.change(dir);
    pack.go_on();
    const ToolRun run = pack.finish();

    EXPECT_EQ(run.exit_code, 1) << run.output;
    // The refusal must be said and the success line must be absent. One check alone would accept
    // an output that holds both.
    EXPECT_NE(run.output.find(" spi-new.bin not created: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(" spi-new.bin created"), std::string::npos) << run.output;
    // The new image must not have reached this name, and the earlier file must not have been moved
    // aside for it either, which is why no .old may exist.
    EXPECT_EQ(dir.read("spi-new.bin"), bytes_of("earlier"));
    EXPECT_FALSE(fs::exists(dir / "spi-new.bin.old"));
}

// The result has the sample's length and differs in one byte at 0x200000, halfway through the 4
// MiB image. The size therefore gives nothing away, and XOR with 0xFF changes the byte whatever
// its value is.
ByteVector another_dump_of_the_sample()
{
    ByteVector other = sample().image;
    other[0x200000] ^= 0xFF;
    return other;
}

INSTANTIATE_TEST_SUITE_P(Ways, PackImageChangedDuringThePass,
                         ::testing::Combine(::testing::Values(
                                                ImageChange{"ReplacedByRename",
                                                            [](const ScratchDir& d) {
                                                                // The other dump is completed under its own name and
                                                                // then renamed over spi.bin. The name now leads to a
                                                                // different file, while a descriptor opened earlier
                                                                // still reads the old one.
                                                                d.write("other.bin",
                                                                        another_dump_of_the_sample());
                                                                fs::rename(d / "other.bin", d / "spi.bin");
                                                            }},
                                                // Within the file system's clock tick only the time set shows
                                                // it.
                                                ImageChange{"RewrittenInPlace",
                                                            [](const ScratchDir& d) {
                                                                // The time is read before the rewrite so that the
                                                                // time set afterwards is sure to differ from it, by
                                                                // two seconds, even if the write itself falls within
                                                                // the same tick.
                                                                const auto written =
                                                                    fs::last_write_time(d / "spi.bin");
                                                                d.write("spi.bin",
                                                                        another_dump_of_the_sample());
                                                                fs::last_write_time(
                                                                    d / "spi.bin",
                                                                    written + std::chrono::seconds(2));
                                                            }},
                                                ImageChange{"CutShort",
                                                            [](const ScratchDir& d) {
                                                                // The file stays the same one and loses its second
                                                                // half: 0x200000 bytes remain of 4 MiB.
                                                                fs::resize_file(d / "spi.bin", 0x200000);
                                                            }}),
                                            ::testing::Values(LoaderPart{"LoaderAbsent",
                                                                         [](const ScratchDir& /*dir*/) {}},
                                                              LoaderPart{"LoaderUnchanged",
                                                                         [](const ScratchDir& d) {
                                                                             // These are the bytes the sample was built with, so
                                                                             // packing them leaves the loader's region as it is
                                                                             // in spi.bin.
                                                                             d.write("w-load.bin",
                                                                                     sample().loader);
                                                                         }},
                                                              LoaderPart{"LoaderEdited",
                                                                         [](const ScratchDir& d) {
                                                                             ByteVector loader =
                                                                                 sample().loader;
                                                                             // One byte, 1 MiB into the loader, is inverted, so
                                                                             // the region differs from the one in spi.bin.
                                                                             loader[0x100000] ^= 0xFF;
                                                                             d.write("w-load.bin", loader);
                                                                         }})),
                         [](const auto& info) {
                             // The two names are joined, as in ReplacedByRenameLoaderAbsent.
                             // googletest needs each case name to be unique and made of letters,
                             // digits and underscores.
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

struct PartEntry {
    const char* name;
    std::function<void(const fs::path&)> make;  // makes the entry at env_uboot's name
    // The text expected after "env_uboot not packed: ", without the space and colon.
    std::string what;
    friend void PrintTo(const PartEntry& value, std::ostream* out) { *out << value.name; }
};

class PackPartNotAFile : public ::testing::TestWithParam<PartEntry> {};

TEST_P(PackPartNotAFile, IsRefusedNamingWhatItIs)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    GetParam().make(dir / "env_uboot");
    // Taken after the entry is made, so the later comparison covers that entry as well as any new
    // file the pack might leave.
    const auto names = dir.names();

    const ToolRun run = run_tool(dir.path(), {.program = Program::TessolanPack});

    EXPECT_EQ(run.exit_code, 1);
    // The parts that are absent are no failure, since their regions come from spi.bin. The entry
    // at env_uboot exists, so it must stop the pack instead of being treated as absent.
    EXPECT_EQ(run.output, pack_console({" u-boot.bin absent, region kept from spi.bin",
                                        " env_uboot not packed: " + GetParam().what,
                                        " w-load.bin absent, region kept from spi.bin",
                                        " spi.bin environment checksum matches",
                                        " spi-new.bin not created: env_uboot not packed",
                                        "spi-new.bin was not created, press any key to quit"}));
    EXPECT_EQ(dir.names(), names);
}

// A link to itself fails to resolve with a different error from a link to a missing name, yet both
// are to be reported as dangling. The link to /dev/null does resolve, so it is named by what it
// leads to. A fifo with no writer would block a plain open for reading, so a run that tried one
// would hang instead of giving its answer.
INSTANTIATE_TEST_SUITE_P(
    Entries, PackPartNotAFile,
    ::testing::Values(PartEntry{"DanglingLink",
                                [](const fs::path& at) { fs::create_symlink(at.parent_path() / "gone", at); },
                                "is a dangling link"},
                      PartEntry{"LinkToItself", [](const fs::path& at) { fs::create_symlink(at, at); },
                                "is a dangling link"},
                      PartEntry{"LinkToADevice",
                                [](const fs::path& at) { fs::create_symlink("/dev/null", at); },
                                "is a device"},
                      PartEntry{"Fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
                                "is not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PosixPackRun, PartThatIsALinkToAFileIsRead)
{
    const ScratchDir dir;
    const ScratchDir elsewhere;
    dir.write("spi.bin", sample().image);
    // The part differs from the sample by its first byte, so the packed image shows whether the
    // link was followed or the region was merely kept from spi.bin.
    elsewhere.write("u-boot.bin", boot_loader_with_first_byte_flipped());
    fs::create_symlink(elsewhere / "u-boot.bin", dir / "u-boot.bin");

    expect_packed_with_first_byte_flipped(dir);
}

// The differ line says what cmp -l finds between the two images; --check and -n say the same
// lines as the real run but the last of spi-new.bin, and leave the folder byte for byte as it was.
TEST(PosixPackRun, DifferLineIsWhatCmpFindsAndACheckWritesNothing)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    // The cut supplies the three parts that the edits below start from.
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    ByteVector text = dir.read("env_uboot");
    // Overwriting one character in place keeps the text's length.
    text[10] = '0';
    dir.write("env_uboot", text);
    ByteVector boot_loader = dir.read("u-boot.bin");
    // A second edit, in another part, makes the differ line span more than one region.
    boot_loader[0x1234] ^= 0x01;
    dir.write("u-boot.bin", boot_loader);
    // The bytes are kept as well as the names, so a file rewritten with other content would show,
    // not just one added or removed.
    std::map<std::string, ByteVector> before;
    for (const std::string& name : dir.names()) {
        before[name] = dir.read(name);
    }
    // Element 0 is the output of -n and element 1 that of --check, in the order of the loop below.
    std::vector<std::string> checked;
    for (const char* option : {"-n", "--check"}) {
        checked.push_back(ToolProcess(dir.path(), {.program = Program::TessolanPack, .arguments = {option}})
                              .finish()
                              .output);
        std::map<std::string, ByteVector> after;
        for (const std::string& name : dir.names()) {
            after[name] = dir.read(name);
        }
        // Comparing inside EXPECT_TRUE keeps a failure from printing the maps, which hold whole
        // images.
        EXPECT_TRUE(after == before) << option << " changed the folder";
    }

    // The real run comes last because it creates spi-new.bin. Had it run first, the checks would
    // have met an earlier image and faced a different folder.
    const ToolRun real = ToolProcess(dir.path(), {.program = Program::TessolanPack}).finish();

    ASSERT_EQ(real.exit_code, 0);
    // The expected text of a check is derived from the real run, so the wording of the other lines
    // is not repeated here.
    std::string expected = real.output;
    const auto created = expected.find(" spi-new.bin created\r\n");
    ASSERT_NE(created, std::string::npos);
    // The search included the line end so that it matched the full line, but the length replaced
    // leaves it out, so the "\r\n" stays in place after the new text.
    expected.replace(created, std::string(" spi-new.bin created").size(),
                     " spi-new.bin not written (--check)");
    EXPECT_EQ(checked[0], expected);
    EXPECT_EQ(checked[1], expected);
    // cmp -l: one line a differing byte, its offset counted from 1.
    FILE* pipe = ::popen(("cd '" + dir.path().string() + "' && cmp -l spi.bin spi-new.bin").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::size_t> offsets;
    std::array<char, 256> line{};
    while (std::fgets(line.data(), line.size(), pipe) != nullptr) {
        // stoul skips leading blanks and stops at the blank after the offset, so the two byte
        // values on the line are ignored. Taking 1 away turns cmp's offset 1 into byte 0, which is
        // how the tool counts.
        offsets.push_back(std::stoul(line.data()) - 1);
    }
    ::pclose(pipe);
    // front() and back() below need at least one element, and an empty list would also mean that
    // the edits never reached the image.
    ASSERT_FALSE(offsets.empty());
    // The count is of differing bytes, not the length of the span. Offsets 0x10 and 0x20 alone
    // would give 2 bytes, from 0x10 to 0x20, with both ends included.
    EXPECT_NE(real.output.find(" spi-new.bin: " + std::to_string(offsets.size()) +
                               " bytes differ from spi.bin, from " + hex_text(offsets.front()) + " to " +
                               hex_text(offsets.back()) + "\r\n"),
              std::string::npos)
        << real.output;
}

TEST(PosixPackRun, ExtraArgumentIsNamed)
{
    const ScratchDir dir;
    // The error stream goes to a file in a folder of its own, which keeps it out of the folder the
    // tool works in.
    const ScratchDir logs;
    const ToolRun run = run_tool(
        dir.path(),
        {.program = Program::TessolanPack, .arguments = {"--help", "extra"}, .error_file = logs / "stderr"});
    // A wrong command line ends with 2, apart from the 1 that the tests here expect when a file
    // could not be created. The extra argument decides this even though --help came first.
    EXPECT_EQ(run.exit_code, 2);
    const ByteVector error = logs.read("stderr");
    EXPECT_EQ(std::string(error.begin(), error.end()),
              "tessolan-pack: unknown argument \"extra\"\n run tessolan-pack --help for the usage\n")
        << "the error alone, not buried under the usage";
}

class PosixOutputFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(PosixOutputFailure, IsReportedAndKeepsTheEarlierFile)
{
    // Only cases marked needs_root are skipped. The others set modes that refuse the owner too, or
    // do not depend on a user at all.
    if (GetParam().needs_root && !running_as_root()) {
        GTEST_SKIP() << "needs a file owned by another user";
    }
    expect_failure_reported(GetParam());
}

// The fields are the case name, the setup, the options of the run, the expected lines in the order
// env_uboot, w-load.bin, u-boot.bin, and last the optional needs_root. In the first case the
// folder is open to all, so only the outputs' owner and mode stand in the way. In the second the
// limit is 1 MiB, which w-load.bin alone crosses, and the outputs around it must still be created.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosixOutputFailure,
    ::testing::Values(
        Failure{"OutputOfAnotherUser",
                [](const ScratchDir& d) { chmod(d.path(), fs::perms::all); },
                {.as_other_user = true},
                {" env_uboot not created: is write-protected", " w-load.bin not created: is write-protected",
                 " u-boot.bin not created: is write-protected"},
                true},
        Failure{"FileSizeLimit",
                [](const ScratchDir&) {},
                {.file_size_limit = 1024 * 1024},
                {" env_uboot created", " w-load.bin not created: File too large", " u-boot.bin created"}},
        Failure{"UnreadableImage",
                [](const ScratchDir& d) {
                    // The folder and the outputs are opened to everybody first, so that the image
                    // is the one thing left to refuse the run.
                    chmod(d.path(), fs::perms::all);
                    for (const char* name : OUTPUT_NAMES) {
                        chmod(d / name, fs::perms::all);
                    }
                    // With no bits set even the file's owner is refused, so the case also holds
                    // when the tests do not run as root.
                    chmod(d / "spi.bin", fs::perms::none);
                },
                {.as_other_user = true},
                {" env_uboot not created: cannot read spi.bin: Permission denied",
                 " w-load.bin not created: cannot read spi.bin: Permission denied",
                 " u-boot.bin not created: cannot read spi.bin: Permission denied"}},
        Failure{"ImageIsAFifo",
                [](const ScratchDir& d) {
                    // mkfifo fails on a name that exists, so the image has to go first.
                    fs::remove(d / "spi.bin");
                    ASSERT_EQ(::mkfifo((d / "spi.bin").c_str(), 0644), 0);
                },
                {},
                {" env_uboot not created: cannot read spi.bin: not a regular file or block device",
                 " w-load.bin not created: cannot read spi.bin: not a regular file or block device",
                 " u-boot.bin not created: cannot read spi.bin: not a regular file or block device"}},
        Failure{"ImageIsACharacterDevice",
                [](const ScratchDir& d) {
                    fs::remove(d / "spi.bin");
                    // /dev/zero can be opened and read without end, so the tool has to judge the
                    // kind of file and cannot rely on a read error or an end of file.
                    fs::create_symlink("/dev/zero", d / "spi.bin");
                },
                {},
                {" env_uboot not created: cannot read spi.bin: not a regular file or block device",
                 " w-load.bin not created: cannot read spi.bin: not a regular file or block device",
                 " u-boot.bin not created: cannot read spi.bin: not a regular file or block device"}},
        Failure{"FolderNotWritable",
                [](const ScratchDir& d) {
                    // The outputs themselves are writable, so the refusal has to come from the
                    // folder and reads "Permission denied" rather than "is write-protected".
                    for (const char* name : OUTPUT_NAMES) {
                        chmod(d / name, fs::perms::all);
                    }
                    // Read and execute remain so that the files can still be found and opened. No
                    // one has the write bit, the owner included, so no name can be added or
                    // replaced.
                    chmod(d.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
                },
                {.as_other_user = true},
                {" env_uboot not created: Permission denied", " w-load.bin not created: Permission denied",
                 " u-boot.bin not created: Permission denied"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The tool ended by a signal while it writes an output leaves the earlier file and no temporary
// one, and ends the way that signal ends a process.
class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, LeavesNoTemporaryFile)
{
    const ScratchDir dir;
    earlier_outputs(dir);
    // The hold at the loader's first write puts the signal in the middle of the second output,
    // when env_uboot is done and u-boot.bin has not begun.
    ToolProcess tool(dir.path(), {.stop_at = LOADER_FIRST_WRITE});
    ASSERT_TRUE(tool.stopped());
    ::kill(tool.pid(), GetParam());
    // The signal was sent before this call, so it reaches the tool before the rest of the output
    // can be written.
    tool.go_on();
    const ToolRun run = tool.finish();

    // The process must have been ended by the signal itself. A tool that caught it, tidied up and
    // exited with a code would not pass.
    EXPECT_EQ(run.signal, GetParam());
    // The flags and contents go in the order env_uboot, w-load.bin, u-boot.bin. Only env_uboot was
    // completed before the signal, so it alone has new bytes to compare.
    expect_earlier_kept_or_left(dir, {true, false, false}, {&sample().environment, nullptr, nullptr});
}

// SIGKILL, which no program can catch, at each of several writes of a large output: on Linux the
// output is an unnamed file until it is complete, so nothing is left behind.
TEST(Killed, LeavesNoTemporaryFile)
{
    for (const int write : {1, 2, 3}) {
        // Each round gets a fresh folder, so what one killed run left cannot be blamed on the
        // next.
        const ScratchDir dir;
        earlier_outputs(dir);
        ToolProcess tool(dir.path(), {.stop_at = StopAt{FileOperation::Write, write}});
        ASSERT_TRUE(tool.stopped()) << write;
        ::kill(tool.pid(), SIGKILL);
        // There is no go_on before this, because SIGKILL ends a process that is being held as
        // well.
        const ToolRun run = tool.finish();

        EXPECT_EQ(run.signal, SIGKILL);
        // Only temporary names are looked for. The loop makes no claim about which of the outputs
        // were completed.
        for (const std::string& name : dir.names()) {
            EXPECT_EQ(name.find(".tmp-"), std::string::npos)
                << name << " left by the run killed at write " << write;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM,
                                           SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGRTMIN, SIGRTMAX),
                         [](const auto& info) {
                             const int signal_number = info.param;
                             // Realtime signals have no abbreviation, and a string must not be
                             // built from the null pointer sigabbrev_np gives for them. They are
                             // named by their distance from SIGRTMIN instead, so SIGRTMIN itself
                             // becomes Realtime0, while SIGHUP becomes HUP below.
                             if (signal_number >= SIGRTMIN) {
                                 return "Realtime" + std::to_string(signal_number - SIGRTMIN);
                             }
                             return std::string(sigabbrev_np(signal_number));
                         });

// A signal the tool was started with ignored (SIGHUP under nohup, SIGINT and SIGQUIT for a
// shell's background job) stays ignored: it arrives while an output is written and the run
// completes.
class StartedIgnoring : public ::testing::TestWithParam<int> {};

TEST_P(StartedIgnoring, ASignalThatArrivesCompletesTheRun)
{
    const ScratchDir dir;
    earlier_outputs(dir);
    // This is the same hold as in Interrupted, so the one difference between the two tests is that
    // the signal is ignored from the start.
    ToolProcess tool(dir.path(), {.stop_at = LOADER_FIRST_WRITE, .ignored_signals = {GetParam()}});
    ASSERT_TRUE(tool.stopped());
    ::kill(tool.pid(), GetParam());
    tool.go_on();
    const ToolRun run = tool.finish();

    // Zero means that no signal ended the process, so the exit code below is one the tool chose
    // itself.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 0);
    // All three outputs are complete this time, each with the sample's bytes, in contrast to the
    // interrupted run where only the first was.
    expect_earlier_kept_or_left(dir, {true, true, true},
                                {&sample().environment, &sample().loader, &sample().boot_loader});
}

INSTANTIATE_TEST_SUITE_P(Signals, StartedIgnoring, ::testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A signal while the earlier env_uboot is kept by a second name, between the link to a temporary
// name and the rename of that onto env_uboot.old: the temporary name goes, and env_uboot stays.
TEST(SignalInTheKeep, LeavesNoTemporaryName)
{
    const ScratchDir dir;
    earlier_outputs(dir);
    const ByteVector earlier = dir.read("env_uboot");
    // The first move is the link to the temporary name and the second is the rename, so holding at
    // the second leaves the temporary name in the folder.
    ToolProcess tool(dir.path(), {.stop_at = StopAt{FileOperation::Move, 2}});
    ASSERT_TRUE(tool.stopped());
    // The folder is read again on each call, so the same lambda gives the count before the signal
    // and after the end of the run.
    const auto temporary = [&] {
        const auto names = dir.names();
        return std::ranges::count_if(
            names, [](const std::string& name) { return name.starts_with("env_uboot.old.tmp-"); });
    };
    // Without this the zero expected at the end would also hold for a run that never made the
    // temporary name.
    ASSERT_EQ(temporary(), 1) << "the run holds between the link and the rename";
    ::kill(tool.pid(), SIGTERM);
    tool.go_on();
    const ToolRun run = tool.finish();

    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(temporary(), 0);
    EXPECT_EQ(dir.read("env_uboot"), earlier);
}

// A signal at the exclusive create of the temporary file, when a file of that name exists
// already: the tool removes only a file it has created itself. (With no signal the run goes on
// to the next name: Run.FileAtTheTemporaryNameIsLeftAlone.)
TEST(SignalAtTheCreate, LeavesAFileOfThatNameAlone)
{
    const ScratchDir dir;
    earlier_outputs(dir);
    // The hold is at the open of env_uboot's temporary file, before the tool has made anything of
    // its own that it would have to remove.
    ToolProcess tool(dir.path(), {.stop_at = ENVIRONMENT_OUTPUT_OPEN});
    ASSERT_TRUE(tool.stopped());
    // The helper puts a file at the name the held tool is about to create and returns that name,
    // so the create meets a file that is already there.
    const std::string taken = occupy_first_temporary_name(dir, tool);
    ::kill(tool.pid(), SIGTERM);
    tool.go_on();
    const ToolRun run = tool.finish();

    EXPECT_EQ(dir.read(taken), bytes_of("not the tool's"));
    // A copy of the usual set plus the occupied name. The comparison is exact, so an .old or a
    // second temporary file would fail it.
    auto names = ALL_FILES;
    names.insert(taken);
    EXPECT_EQ(dir.names(), names) << "the signal came before any output was kept";
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(dir.read("env_uboot"), bytes_of("earlier env_uboot"));
}

// An earlier env_uboot of other bytes whose .old cannot be written on a POSIX system: a dangling
// link at its name, or a file-size limit that the copy crosses.
struct PosixUnkeepable {
    const char* name;
    // Applied after a first complete cut, so it works on a folder that already holds the three
    // outputs.
    std::function<void(const ScratchDir&)> setup;
    // These apply to the second run alone. The cut that prepares the folder runs without limits.
    ToolOptions options;
    // The lines for the files only. The test adds the closing line, which is the same for each
    // case.
    std::vector<std::string> lines;
    friend void PrintTo(const PosixUnkeepable& value, std::ostream* out) { *out << value.name; }
};

class PosixEarlierCannotBeKept : public ::testing::TestWithParam<PosixUnkeepable> {};

TEST_P(PosixEarlierCannotBeKept, LeavesTheOutputAsItWas)
{
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    GetParam().setup(dir);
    // Read after the setup, since the setup replaces env_uboot and it is that version which must
    // survive.
    const ByteVector earlier = dir.read("env_uboot");
    const auto names = dir.names();

    // The refusal concerns one output, so the other two are still processed and the exit code is 1
    // for the run as a whole.
    const ToolRun run = run_tool(dir.path(), GetParam().options);

    EXPECT_EQ(run.exit_code, 1);
    auto lines = GetParam().lines;
    lines.emplace_back("some files were not created, press any key to quit");
    EXPECT_EQ(run.output, console(lines));
    EXPECT_TRUE(dir.read("env_uboot") == earlier);
    EXPECT_EQ(dir.names(), names) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PosixEarlierCannotBeKept,
    ::testing::Values(
        PosixUnkeepable{
            "OldIsADanglingLink",
            [](const ScratchDir& d) {
                // The text differs from the sample's environment. With equal bytes there would be
                // nothing to replace and so nothing to keep as .old.
                d.write("env_uboot", bytes_of("bootdelay=0\n"));
                // The .old name is taken by a link whose target does not exist, and it must be
                // refused rather than written through, which would create the file named gone.
                fs::create_symlink(d / "gone", d / "env_uboot.old");
            },
            {},
            {" env_uboot not created: cannot keep the earlier env_uboot as env_uboot.old: is a dangling link",
             " w-load.bin created", " u-boot.bin created"}},
        PosixUnkeepable{
            "DiskFullForTheCopy",
            // A second name of the earlier env_uboot makes the .old a copy, which the limit stops.
            [](const ScratchDir& d) {
                // The earlier file is 2 MiB and the limit 1 MiB, so a copy fails halfway. A rename
                // or a link would write no data and never meet the limit.
                d.write("env_uboot", ByteVector(std::size_t{2} * 1024 * 1024, 'e'));
                fs::create_hard_link(d / "env_uboot", d / "also");
            },
            {.file_size_limit = 1024 * 1024},
            // w-load.bin, of the same bytes as the earlier one, is left as it is: nothing to write.
            {" env_uboot not created: cannot keep the earlier env_uboot as env_uboot.old: File too large",
             " w-load.bin created", " u-boot.bin created"}}),
    [](const auto& info) { return std::string(info.param.name); });

// At the limits a write would meet, a check says what the real run does: a file-size limit (as
// `ulimit -f 2048`) below the image's length, and a file system with less room than the image.
struct Limit {
    const char* name;
    bool full_file_system;  // else the file-size limit
    // The reason alone. The test puts " spi-new.bin not created: " before it and the line end
    // after it.
    std::string line;
    friend void PrintTo(const Limit& value, std::ostream* out) { *out << value.name; }
};

class PackCheckAtTheLimits : public ::testing::TestWithParam<Limit> {};

TEST_P(PackCheckAtTheLimits, SaysWhatTheRealRunMeets)
{
    const Limit& limit = GetParam();
    const ScratchDir outer;
    // The runs take place in a folder below the scratch folder, so a file system can be mounted on
    // it and removed again without touching the scratch folder itself.
    const fs::path folder = outer / "limited";
    fs::create_directory(folder);
    // Of 4444 KiB the image takes 4096, which leaves 348, and env_uboot brings that down to 340.
    // The root test comes first, so no mount is tried without it, and a failed mount skips the
    // test before there is anything to unmount.
    if (limit.full_file_system) {
        // 340 KiB left once spi.bin and env_uboot are in, far less than the image's 4 MiB.
        if (!running_as_root() ||
            std::system(
                ("mount -t tmpfs -o size=4444k tmpfs '" + folder.string() + "' 2>/dev/null").c_str()) != 0) {
            GTEST_SKIP() << "needs to mount a tmpfs (as root)";
        }
    }
    // Unmounting in a destructor covers each way out of the test. The object is declared after the
    // scratch folder and so destroyed before it, which matters because a mount point in use cannot
    // be removed.
    struct Unmount {
        fs::path folder;
        bool mounted;
        ~Unmount()
        {
            if (mounted && std::system(("umount '" + folder.string() + "'").c_str()) != 0) {
                // ADD_FAILURE records the failure and carries on, which suits a destructor, where
                // a fatal assertion could not return from the test.
                ADD_FAILURE() << "the tmpfs at " << folder << " could not be unmounted";
            }
        }
    } unmount{folder, limit.full_file_system};
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // bytes are in place before the tool starts.
    const auto write = [&](const char* name, const ByteVector& bytes) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("spi.bin", sample().image);
    std::string text(sample().environment.begin(), sample().environment.end());
    // Both texts are 11 characters long, so the environment changes without growing. If the sample
    // had no "bootdelay=3", find would return npos and replace would throw.
    write("env_uboot", bytes_of(text.replace(text.find("bootdelay=3"), 11, "bootdelay=0")));
    // 2048 blocks of 512 bytes are 1,048,576 bytes, a quarter of the 4 MiB image. On the full file
    // system no limit is set, so that the lack of room is what stops the run.
    const ToolOptions options = {
        .program = Program::TessolanPack,
        .file_size_limit = limit.full_file_system ? std::nullopt : std::optional<std::uint64_t>(2048 * 512)};
    // The check is a copy with one argument added, so both runs meet the same limit.
    ToolOptions check_options = options;
    check_options.arguments = {"--check"};

    // Both runs use the same folder, which works because the check writes nothing and so the real
    // run starts from the same state.
    const ToolRun check = run_tool(folder, check_options);
    const ToolRun run = run_tool(folder, options);

    const std::string said = " spi-new.bin not created: " + limit.line + "\r\n";
    EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
    EXPECT_EQ(run.exit_code, 1);
    // The whole outputs are compared without any substitution, since neither run gets as far as
    // the line that would differ.
    EXPECT_EQ(check.output, run.output);
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_FALSE(fs::exists(folder / "spi-new.bin"));
}

INSTANTIATE_TEST_SUITE_P(Limits, PackCheckAtTheLimits,
                         ::testing::Values(Limit{"FileSizeLimit", false, "File too large"},
                                           Limit{"FullFileSystem", true, "No space left on device"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a folder holds, as a check must leave it: each entry's name, kind, size, mode and time.
std::map<std::string, std::string> snapshot(const ScratchDir& dir)
{
    // The values serve only to compare two snapshots of the same folder. The bytes are not read,
    // so a rewrite shows by its size or time.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // lstat describes a link itself rather than its target, and it works for a link that leads
        // nowhere.
        struct stat st = {};
        ::lstat(entry.path().c_str(), &st);
        // st_mode holds the kind of the entry together with its permission bits and is printed in
        // decimal: a regular file of mode 0644 is octal 100644, so 33188.
        entries[entry.path().filename().string()] =
            std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return entries;
}

// The sample cut, env_uboot edited, then `setup`: what tessolan-pack --check and a real run find.
struct PackSetup {
    const char* name;
    std::function<void(const ScratchDir&)> setup;
    bool other_user;  // the runs as a user other than the folder's owner
    int status;       // of both runs
    friend void PrintTo(const PackSetup& value, std::ostream* out) { *out << value.name; }
};

// Contains a fatal assertion, which ends this function but not the test that called it, so callers
// have to check for it.
void cut_and_edit(const ScratchDir& dir)
{
    dir.write("spi.bin", sample().image);
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    ByteVector text = dir.read("env_uboot");
    const std::string added = "added=1\n";
    // The environment grows by eight bytes, so the packed image is sure to have something that
    // differs from spi.bin.
    text.insert(text.end(), added.begin(), added.end());
    dir.write("env_uboot", text);
}

// Every name of the folder readable by all, the folder itself taking no new name.
void read_only_folder(const ScratchDir& d)
{
    // The entries get mode 0744 and the folder 0555. Root is not held back by these modes, so the
    // cases that use this run the tool as another user.
    for (const auto& entry : fs::directory_iterator(d.path())) {
        fs::permissions(entry.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
    chmod(d.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

// spi-new.bin as this run makes it, from a run before.
void packed_before(const ScratchDir& d)
{
    // A later run over the same parts then finds an output that already holds its bytes and has
    // nothing to write.
    ASSERT_EQ(run_tool(d.path(), {.program = Program::TessolanPack}).exit_code, 0);
}

class PackCheckAnswers : public ::testing::TestWithParam<PackSetup> {};

TEST_P(PackCheckAnswers, AsTheRealRunWillAndChangesNothing)
{
    const PackSetup& c = GetParam();
    if (c.other_user && !running_as_root()) {
        GTEST_SKIP() << "needs to run the tool as another user";
    }
    // Two folders are prepared alike, because the check and the real run must each start from the
    // same state and the real run may change its own.
    const ScratchDir checked;
    const ScratchDir real;
    for (const ScratchDir* dir : {&checked, &real}) {
        // A fatal failure inside the helper would otherwise end only the helper, and the test
        // would go on with a folder half prepared.
        ASSERT_NO_FATAL_FAILURE(cut_and_edit(*dir));
        c.setup(*dir);
    }
    // Taken after the setup, so what is compared later is the effect of the check alone.
    const auto before = snapshot(checked);
    const ToolRun check =
        run_tool(checked.path(),
                 {.program = Program::TessolanPack, .arguments = {"--check"}, .as_other_user = c.other_user});
    const ToolRun run =
        run_tool(real.path(), {.program = Program::TessolanPack, .as_other_user = c.other_user});

    EXPECT_EQ(snapshot(checked), before) << "a check changed the folder";
    EXPECT_EQ(check.exit_code, c.status) << check.output;
    EXPECT_EQ(run.exit_code, c.status) << run.output;
    std::string expected = run.output;
    const std::string created = " spi-new.bin created\r\n";
    // Where the real run created nothing there is no such line to exchange, and the check must
    // then say exactly what the run said, the reason for the refusal included.
    if (const auto at = expected.find(created); at != std::string::npos) {
        expected.replace(at, created.size(), " spi-new.bin not written (--check)\r\n");
    }
    EXPECT_EQ(check.output, expected);
}

// Status 1 marks a setup that must stop the pack, and status 0 one where spi-new.bin already holds
// the right bytes. Renaming over a file asks nothing of that file's own mode, so the
// write-protected cases pin a refusal that the rename by itself would not give.
INSTANTIATE_TEST_SUITE_P(
    Setups, PackCheckAnswers,
    ::testing::Values(PackSetup{"PackedImageIsAFolder",
                                [](const ScratchDir& d) { fs::create_directory(d / "spi-new.bin"); }, false,
                                1},
                      PackSetup{"PackedImageWriteProtected",
                                [](const ScratchDir& d) {
                                    d.write("spi-new.bin", bytes_of("earlier"));
                                    // The mode is read only, for the owner too, while the folder
                                    // still takes new names.
                                    chmod(d / "spi-new.bin", fs::perms::owner_read | fs::perms::others_read);
                                },
                                false, 1},
                      PackSetup{"OldIsAFolder",
                                [](const ScratchDir& d) {
                                    d.write("spi-new.bin", bytes_of("earlier"));
                                    // The earlier image cannot be kept under a name that a folder
                                    // holds, so the new one may not replace it.
                                    fs::create_directory(d / "spi-new.bin.old");
                                },
                                false, 1},
                      PackSetup{"OldWriteProtected",
                                [](const ScratchDir& d) {
                                    d.write("spi-new.bin", bytes_of("earlier"));
                                    d.write("spi-new.bin.old", bytes_of("older"));
                                    // Here spi-new.bin is writable and only the older copy is
                                    // protected, so the refusal has to come from the step that
                                    // keeps the earlier image.
                                    chmod(d / "spi-new.bin.old",
                                          fs::perms::owner_read | fs::perms::others_read);
                                },
                                false, 1},
                      PackSetup{"OldIsAFifo",
                                [](const ScratchDir& d) {
                                    d.write("spi-new.bin", bytes_of("earlier"));
                                    // The name exists but is no regular file, and the check has to
                                    // find that out without opening it for writing, which could
                                    // block.
                                    ASSERT_EQ(::mkfifo((d / "spi-new.bin.old").c_str(), 0644), 0);
                                },
                                false, 1},
                      PackSetup{"ReadOnlyFolder", read_only_folder, true, 1},
                      PackSetup{"EqualAndWriteProtected",
                                [](const ScratchDir& d) {
                                    packed_before(d);
                                    // The same protection as in PackedImageWriteProtected, but
                                    // with equal bytes nothing has to be replaced, so the run
                                    // succeeds.
                                    chmod(d / "spi-new.bin", fs::perms::owner_read | fs::perms::others_read);
                                },
                                false, 0},
                      PackSetup{"EqualInAReadOnlyFolder",
                                [](const ScratchDir& d) {
                                    // The pack has to come first, since read_only_folder sets the
                                    // mode only of entries that exist by then, and spi-new.bin
                                    // must be among them.
                                    packed_before(d);
                                    read_only_folder(d);
                                },
                                true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The cut over its own outputs in a folder the user cannot write to: each output already holds
// this run's bytes, so each is created as an equal output is, and nothing changes.
TEST(PosixRun, OutputsThatHoldTheBytesInAReadOnlyFolderAreCreated)
{
    if (!running_as_root()) {
        GTEST_SKIP() << "needs to run the tool as another user";
    }
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    ASSERT_EQ(run_tool(dir.path()).exit_code, 0);
    read_only_folder(dir);
    // Taken once the modes are set, so the changes made by the setup do not count as changes made
    // by the run.
    const auto before = snapshot(dir);
    const ToolRun run = run_tool(dir.path(), {.as_other_user = true});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // The output is that of a first cut, so a user cannot tell from it that the files were already
    // there.
    EXPECT_EQ(run.output, console(ALL_CREATED));
    // The times are part of the snapshot, so this also shows that the outputs were not written
    // again with the same bytes.
    EXPECT_EQ(snapshot(dir), before);
}

}  // namespace
}  // namespace tessolan::testing
