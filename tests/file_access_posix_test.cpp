// The file layer over the host's real files.

#include "scratch.hpp"

#include "board/file_names.hpp"
#include "files/file_access.hpp"
#include "files/file_faults.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include <functional>
#include <optional>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

// The loader's copy goes through the kernel where it can, and through buffers where the image is
// on another file system; the bytes are the same either way.
class HostCopyToImageEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(HostCopyToImageEnd, CopiesTheImageTailExactly)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    ByteVector image(3 * 1024 * 1024 + 17);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i ^ (i >> 9));
    }
    const std::optional<ScratchDir> elsewhere = GetParam() == std::string("Here")
                                                    ? std::nullopt
                                                    : std::optional<ScratchDir>(std::in_place, GetParam());
    if (elsewhere) {
        elsewhere->write("spi.bin", image);
        fs::create_symlink(*elsewhere / "spi.bin", "spi.bin");
    } else {
        dir.write("spi.bin", image);
    }
    constexpr std::int64_t START = 0x70003;

    const auto files = host_file_system(IMAGE_NAME);
    auto reader = InputReader(*files, IMAGE_NAME, START);
    auto writer = open_output(*files, "out");
    reader.copy_to_end(writer);
    const Status status = close_all(reader, writer).status;

    ASSERT_TRUE(status.ok()) << status.reason();
    EXPECT_EQ(dir.read("out"), ByteVector(image.begin() + START, image.end()));
}

INSTANTIATE_TEST_SUITE_P(ImageOn, HostCopyToImageEnd, ::testing::Values("Here", "/dev/shm"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "SameFileSystem" : "Tmpfs");
                         });

TEST(PosixImageReader, MissingImageReadsNothingAndSaysWhy)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    const auto files = host_file_system(IMAGE_NAME);
    const auto image = InputReader(*files, IMAGE_NAME, 0);
    EXPECT_TRUE(image.at_end());
    EXPECT_EQ(image.position(), 0);
    EXPECT_EQ(image.status().reason(), "cannot read spi.bin: No such file or directory");
}

TEST(PosixFilePresent, AcceptsFilesAndLinksToFilesOnly)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    dir.write("file", bytes_of("x"));
    dir.write("empty", {});
    fs::create_directory("folder");
    fs::create_symlink("file", "link_to_file");
    fs::create_symlink("folder", "link_to_folder");
    fs::create_symlink("nowhere", "dangling_link");

    struct Case {
        const char* name;
        bool present;
    };
    for (const auto& c :
         {Case{"file", true}, Case{"empty", true}, Case{"link_to_file", true}, Case{"folder", false},
          Case{"link_to_folder", false}, Case{"dangling_link", false}, Case{"missing", false}}) {
        EXPECT_EQ(host_file_system(IMAGE_NAME)->file_present(c.name), c.present) << c.name;
    }
}

// Writes `bytes` as the output "out" and gives the outcome.
Status write_output(const ByteVector& bytes)
{
    const auto files = host_file_system(IMAGE_NAME);
    auto output = open_output(*files, "out");
    for (const auto b : bytes) {
        output.write_output_byte(b);
    }
    return output.close().status;
}

struct Replacement {
    const char* name;
    std::function<void(const ScratchDir&)> setup;   // what the folder holds before
    std::string reason;                             // empty: the output is replaced
    std::function<void(const ScratchDir&)> check;   // what must hold after, besides the outcome
    std::optional<ByteVector> kept = std::nullopt;  // what out.old must hold after, when it is made
    friend void PrintTo(const Replacement& value, std::ostream* out) { *out << value.name; }
};

class OutputReplacement : public ::testing::TestWithParam<Replacement> {};

TEST_P(OutputReplacement, ReplacesWholeOrLeavesAsItWas)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    GetParam().setup(dir);
    const auto before = dir.names();
    const ByteVector fresh = image_of(200000, 0x0A, 0, {0x0D, 0x0A, 0x00, 0xFF});

    const Status status = write_output(fresh);

    EXPECT_EQ(status.reason(), GetParam().reason);
    auto expected_names = before;
    expected_names.insert("out");
    if (GetParam().kept) {
        expected_names.insert("out.old");
        EXPECT_TRUE(dir.read("out.old") == *GetParam().kept);
    }
    EXPECT_EQ(dir.names(), expected_names) << "a temporary file was left behind";
    if (status.ok()) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("out")));
        EXPECT_EQ(dir.read("out"), fresh);
    }
    GetParam().check(dir);
}

void nothing(const ScratchDir&) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputReplacement,
    ::testing::Values(
        Replacement{"NewFile", nothing, "", nothing},
        Replacement{"LongerEarlierFile", [](const ScratchDir& d) { d.write("out", ByteVector(300000, 'o')); },
                    "", nothing, ByteVector(300000, 'o')},
        Replacement{"EarlierFileWithoutAnyWriteBit",
                    [](const ScratchDir& d) {
                        d.write("out", bytes_of("kept"));
                        fs::permissions(d / "out", fs::perms::owner_read | fs::perms::group_read);
                    },
                    "is write-protected",
                    [](const ScratchDir& d) { EXPECT_EQ(d.read("out"), bytes_of("kept")); }},
        Replacement{"Folder",
                    [](const ScratchDir& d) {
                        fs::create_directory(d / "out");
                        d.write("out/inside", bytes_of("kept"));
                    },
                    "is a directory",
                    [](const ScratchDir& d) { EXPECT_EQ(d.read("out/inside"), bytes_of("kept")); }},
        // The link is replaced and what it leads to is never read: a file of another's, or one
        // kept private, would otherwise be copied into a world-readable out.old.
        Replacement{"LinkToAFileElsewhere",
                    [](const ScratchDir& d) {
                        fs::create_directory(d / "elsewhere");
                        d.write("elsewhere/target", bytes_of("kept"));
                        fs::permissions(d / "elsewhere/target",
                                        fs::perms::owner_read | fs::perms::owner_write);
                        fs::create_symlink(d / "elsewhere/target", d / "out");
                    },
                    "", [](const ScratchDir& d) { EXPECT_EQ(d.read("elsewhere/target"), bytes_of("kept")); }},
        // Looked at by its own name, a link that leads to itself is a link like any other.
        Replacement{"LinkLoop", [](const ScratchDir& d) { fs::create_symlink("out", d / "out"); }, "",
                    nothing},
        Replacement{"DanglingLink", [](const ScratchDir& d) { fs::create_symlink(d / "nowhere", d / "out"); },
                    "", [](const ScratchDir& d) { EXPECT_FALSE(fs::exists(d / "nowhere")); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The operations that move the output's bytes and names, looks at names aside.
std::vector<FileOperation> recorded;
void record(FileOperation kind, int /*n*/)
{
    if (kind != FileOperation::Inspect && kind != FileOperation::Adjust) {
        recorded.push_back(kind);
    }
}

// The new name is on disk before the output is reported: the file's bytes first, then the
// rename, then the folder that holds the rename.
TEST(OutputReplacement, FlushesTheFileThenRenamesThenFlushesTheFolder)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    recorded.clear();
    observe_file_operations(record);
    const Status status = write_output(bytes_of("x"));
    observe_file_operations(nullptr);

    ASSERT_TRUE(status.ok()) << status.reason();
    // An unnamed file (Linux's O_TMPFILE) is named once flushed, a move of its own, before the close;
    // a named temporary file is closed and renamed.
    const std::vector unnamed{FileOperation::Open,      FileOperation::Write, FileOperation::Sync,
                              FileOperation::Move,      FileOperation::Close, FileOperation::Move,
                              FileOperation::SyncFolder};
    const std::vector named{FileOperation::Open,  FileOperation::Write, FileOperation::Sync,
                            FileOperation::Close, FileOperation::Move,  FileOperation::SyncFolder};
    EXPECT_TRUE(recorded == unnamed || recorded == named) << ::testing::PrintToString(recorded);
}

// The rename cannot be undone, so a folder that cannot be flushed does not undo the output: not
// after the rename that keeps the earlier file as out.old (the first), nor after the output's.
TEST(OutputReplacement, FolderThatCannotBeFlushedStillHasTheNewFile)
{
    for (const int n : {1, 2}) {
        const ScratchDir dir;
        const CurrentDirectory in(dir.path());
        dir.write("out", bytes_of("earlier"));
        plan_file_fault(FileOperation::SyncFolder, n, EIO);
        const Status status = write_output(bytes_of("new"));
        clear_file_faults();

        EXPECT_TRUE(status.ok()) << status.reason();
        EXPECT_EQ(dir.read("out"), bytes_of("new"));
        EXPECT_EQ(dir.read("out.old"), bytes_of("earlier"));
        EXPECT_EQ(dir.names(), (std::set<std::string>{"out", "out.old"}));
    }
}

TEST(OutputReplacement, NewFileGetsTheUsualPermissions)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        fs::remove("out");
        const mode_t previous = ::umask(mask);
        const Status status = write_output(bytes_of("x"));
        ::umask(previous);
        ASSERT_TRUE(status.ok()) << status.reason();
        struct stat st = {};
        ASSERT_EQ(::stat("out", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}

// An earlier output of the very bytes stays as it is: the same file, its mode and its time of
// last change; only flushed, with nothing written or renamed.
TEST(OutputReplacement, EarlierFileOfTheSameBytesStaysAsItIs)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    const ByteVector bytes = image_of(200000, 0x0A, 0, {0x0D, 0x0A, 0x00, 0xFF});
    dir.write("out", bytes);
    ASSERT_EQ(::chmod("out", 0604), 0);
    struct stat before = {};
    ASSERT_EQ(::stat("out", &before), 0);
    recorded.clear();
    observe_file_operations(record);
    const Status status = write_output(bytes);
    observe_file_operations(nullptr);

    ASSERT_TRUE(status.ok()) << status.reason();
    struct stat after = {};
    ASSERT_EQ(::stat("out", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), FileOperation::Write), 0);
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), FileOperation::Move), 0);
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), FileOperation::Sync), 1)
        << "the earlier file flushed";
    EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
}

// An earlier output longer than this run's bytes and starting with them (lines appended to it)
// differs, and is kept.
TEST(OutputReplacement, EarlierFileThatGoesOnPastTheNewBytesIsKept)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    const ByteVector bytes = image_of(100000, 'n');
    ByteVector longer = bytes;
    longer.push_back('+');
    dir.write("out", longer);

    const Status status = write_output(bytes);

    ASSERT_TRUE(status.ok()) << status.reason();
    EXPECT_EQ(dir.read("out"), bytes);
    EXPECT_EQ(dir.read("out.old"), longer);
}

// out.old is never more open than the file it keeps: a private earlier file stays private. Kept
// by a second name it is that very file; where the file has another name too (so a copy is made),
// the copy has at most its bits.
TEST(OutputReplacement, KeptEarlierFileIsNoMoreOpenThanItWas)
{
    struct Case {
        mode_t earlier;
        mode_t mask;
        bool other_name;
        mode_t kept;
    };
    for (const Case& c :
         {Case{0600, 022, false, 0600}, Case{0640, 077, false, 0640}, Case{0600, 022, true, 0600},
          Case{0640, 077, true, 0600}, Case{0644, 022, true, 0644}, Case{0660, 002, true, 0660}}) {
        const ScratchDir dir;
        const CurrentDirectory in(dir.path());
        dir.write("out", bytes_of("earlier"));
        ASSERT_EQ(::chmod("out", c.earlier), 0);
        if (c.other_name) {
            fs::create_hard_link("out", "other");
        }
        const mode_t previous = ::umask(c.mask);
        const Status status = write_output(bytes_of("new"));
        ::umask(previous);
        ASSERT_TRUE(status.ok()) << status.reason();
        struct stat st = {};
        ASSERT_EQ(::stat("out.old", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.kept) << std::oct << c.earlier << " under " << c.mask;
        EXPECT_EQ(st.st_nlink, 1U) << "out.old shares its bytes with another name";
        EXPECT_EQ(dir.read("out.old"), bytes_of("earlier"));
    }
}

// A file system without modes refuses the copy's fchmod: where the copy is no wider than the
// earlier file already, the keep goes on; where it would be wider, it fails and nothing moves.
TEST(OutputReplacement, AModeChangeRefusedStopsOnlyAKeepThatNeedsIt)
{
    struct Case {
        mode_t earlier;
        int error;
        bool kept;
    };
    for (const Case& c : {Case{0644, ENOSYS, true}, Case{0644, EPERM, true}, Case{0644, EOPNOTSUPP, true},
                          Case{0600, ENOSYS, false}, Case{0644, EIO, false}}) {
        SCOPED_TRACE(std::to_string(c.error) + " over " + std::to_string(c.earlier));
        const ScratchDir dir;
        const CurrentDirectory in(dir.path());
        const auto lay_out = [&] {
            dir.write("out", bytes_of("earlier"));
            ASSERT_EQ(::chmod("out", c.earlier), 0);
            fs::create_hard_link("out", "other");  // so that the earlier file is copied
        };
        const mode_t previous = ::umask(022);
        lay_out();
        clear_file_faults();
        ASSERT_TRUE(write_output(bytes_of("new")).ok());
        // The copy's change of mode is the run's last adjustment of a handle.
        const int fchmod_number = file_operations_seen(FileOperation::Adjust);
        fs::remove("out.old");
        fs::remove("other");
        lay_out();
        plan_file_fault(FileOperation::Adjust, fchmod_number, c.error);
        const Status status = write_output(bytes_of("new"));
        clear_file_faults();
        ::umask(previous);
        EXPECT_EQ(status.ok(), c.kept) << status.reason();
        if (c.kept) {
            EXPECT_EQ(dir.read("out.old"), bytes_of("earlier"));
            EXPECT_EQ(dir.read("out"), bytes_of("new"));
        } else {
            EXPECT_EQ(status.reason(),
                      "cannot keep the earlier out as out.old: " + std::string(std::strerror(c.error)));
            EXPECT_EQ(dir.read("out"), bytes_of("earlier"));
        }
    }
}

// The host refuses a call of the replacement, or the folder changes just before one: where another
// way serves (a copy for a link the kernel or file system refuses, a named temporary file for an
// unnamed one, a link swapped in after the look taken as a link), the output is replaced all the
// same, and what must not be read is not.
struct HostTurn {
    const char* name;
    FileOperation kind;
    int n;      // the call, counted from 1 in its kind, over an earlier out of other bytes
    int error;  // its errno; 0: the call goes ahead, but `before` runs first
    std::function<void(const fs::path&)> before;  // given the folder
    std::optional<ByteVector> kept;               // what out.old holds after; nothing: there is none
    friend void PrintTo(const HostTurn& value, std::ostream* out) { *out << value.name; }
};

class OutputReplacementTurn : public ::testing::TestWithParam<HostTurn> {};

fs::path turning_folder;
const HostTurn* turning = nullptr;
void turn_at(FileOperation kind, int n)
{
    if (turning != nullptr && kind == turning->kind && n == turning->n && turning->before) {
        turning->before(turning_folder);
    }
}

TEST_P(OutputReplacementTurn, StillReplacesTheOutputAndReadsNoLink)
{
    const HostTurn& c = GetParam();
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    fs::create_directory(dir / "elsewhere");
    dir.write("elsewhere/secret", bytes_of("secret"));
    dir.write("out", bytes_of("earlier"));
    turning_folder = dir.path();
    turning = &c;
    if (c.error != 0) {
        plan_file_fault(c.kind, c.n, c.error);
    } else {
        clear_file_faults();  // every count from 1, whatever ran before in this process
    }
    observe_file_operations(turn_at);
    const Status status = write_output(bytes_of("new"));
    observe_file_operations(nullptr);
    clear_file_faults();
    turning = nullptr;

    ASSERT_TRUE(status.ok()) << status.reason();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("out")));
    EXPECT_EQ(dir.read("out"), bytes_of("new"));
    if (c.kept) {
        EXPECT_EQ(dir.read("out.old"), *c.kept);
    } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status("out.old")));
    }
    std::set<std::string> names = {"elsewhere", "out"};
    if (c.kept) {
        names.insert("out.old");
    }
    EXPECT_EQ(dir.names(), names) << "a temporary name was left";
    EXPECT_EQ(dir.read("elsewhere/secret"), bytes_of("secret"));
}

// The earlier out swapped for a link to another file between the look at it and its open.
void swap_in_a_link(const fs::path& d)
{
    fs::remove(d / "out");
    fs::create_symlink(d / "elsewhere/secret", d / "out");
}

// A file saved as out after the earlier one was compared: a new file at the name.
void save_another_at_out(const fs::path& d)
{
    fs::remove(d / "out");
    std::ofstream(d / "out", std::ios::binary) << "saved later";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, OutputReplacementTurn,
    ::testing::Values(
        // The second open of a run: the earlier file's, after the unnamed new file's.
        HostTurn{"LinkSwappedInAfterTheLook", FileOperation::Open, 2, 0, swap_in_a_link, std::nullopt},
        HostTurn{"LinkFoundByTheOpen", FileOperation::Open, 2, ELOOP, nullptr, std::nullopt},
        // The first move: the link of the earlier file, after the user saved another at its name.
        HostTurn{"FileSavedAtTheNameBeforeTheLink", FileOperation::Move, 1, 0, save_another_at_out,
                 bytes_of("earlier")},
        // The first move: the link of the earlier file to the .old's temporary name.
        HostTurn{"LinkRefusedByTheKernel", FileOperation::Move, 1, EPERM, nullptr, bytes_of("earlier")},
        HostTurn{"LinkAcrossFileSystems", FileOperation::Move, 1, EXDEV, nullptr, bytes_of("earlier")},
        HostTurn{"LinkNotSupported", FileOperation::Move, 1, EOPNOTSUPP, nullptr, bytes_of("earlier")},
        HostTurn{"LinkCountAtItsLimit", FileOperation::Move, 1, EMLINK, nullptr, bytes_of("earlier")},
        // A temporary name that another file took: the next one is tried.
        HostTurn{"SecondNameTaken", FileOperation::Move, 1, EEXIST, nullptr, bytes_of("earlier")},
        // The first open: the unnamed new file's.
        HostTurn{"UnnamedFileNotSupported", FileOperation::Open, 1, EOPNOTSUPP, nullptr, bytes_of("earlier")},
        HostTurn{"UnnamedFileRefused", FileOperation::Open, 1, EINVAL, nullptr, bytes_of("earlier")}),
    [](const auto& info) { return std::string(info.param.name); });

// A named temporary file, where the unnamed one is refused, and a fatal signal while it is
// written: the clean-up removes it, and the process ends as the signal ends it. In a child
// process, which the signal ends.
class NamedTemporaryFile : public ::testing::TestWithParam<int> {};

int signal_to_raise = 0;
void raise_at_the_first_write(FileOperation kind, int n)
{
    if (kind == FileOperation::Write && n == 1) {
        ::raise(signal_to_raise);
    }
}

TEST_P(NamedTemporaryFile, IsRemovedWhenASignalEndsTheRun)
{
    const ScratchDir dir;
    dir.write("out", bytes_of("earlier"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(dir.path().c_str()) != 0) {
            ::_exit(3);
        }
        signal_to_raise = GetParam();
        plan_file_fault(FileOperation::Open, 1, EOPNOTSUPP);  // the unnamed file's open
        observe_file_operations(raise_at_the_first_write);
        const Status status = write_output(ByteVector(300000, 'n'));
        ::_exit(status.ok() ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(dir.names(), std::set<std::string>{"out"}) << "a temporary file was left behind";
    EXPECT_EQ(dir.read("out"), bytes_of("earlier"));
}

INSTANTIATE_TEST_SUITE_P(Signals, NamedTemporaryFile, ::testing::Values(SIGHUP, SIGINT, SIGTERM, SIGRTMAX),
                         [](const auto& info) {
                             return info.param == SIGRTMAX ? std::string("RTMAX")
                                                           : std::string(sigabbrev_np(info.param));
                         });

// A temporary name that a leftover took (EEXIST) is stepped past: the earlier file is still kept by
// its name, not copied.
TEST(OutputReplacement, StepsPastATemporaryNameALeftoverTook)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    dir.write("out", bytes_of("earlier"));
    struct stat before = {};
    ASSERT_EQ(::stat("out", &before), 0);
    plan_file_fault(FileOperation::Move, 1, EEXIST);
    const Status status = write_output(bytes_of("new"));
    clear_file_faults();

    ASSERT_TRUE(status.ok()) << status.reason();
    struct stat kept = {};
    ASSERT_EQ(::stat("out.old", &kept), 0);
    EXPECT_EQ(kept.st_ino, before.st_ino) << "the earlier file was copied, not kept by its name";
    EXPECT_EQ(dir.read("out.old"), bytes_of("earlier"));
    EXPECT_EQ(dir.names(), (std::set<std::string>{"out", "out.old"})) << "a temporary name was left";
}

// The earlier file becomes out.old by its name: the very file, not a copy; and a run that finds
// out.old to be a second name of out (one killed between the last two renames) mends it.
TEST(OutputReplacement, EarlierFileIsKeptByItsName)
{
    for (const bool stale : {false, true}) {
        const ScratchDir dir;
        const CurrentDirectory in(dir.path());
        dir.write("out", bytes_of("earlier"));
        if (stale) {
            fs::create_hard_link("out", "out.old");
        }
        struct stat before = {};
        ASSERT_EQ(::stat("out", &before), 0);

        const Status status = write_output(bytes_of("new"));

        ASSERT_TRUE(status.ok()) << status.reason();
        struct stat kept = {};
        ASSERT_EQ(::stat("out.old", &kept), 0);
        EXPECT_EQ(kept.st_ino, before.st_ino);
        EXPECT_EQ(kept.st_nlink, 1U);
        EXPECT_EQ(dir.read("out"), bytes_of("new"));
        EXPECT_EQ(dir.read("out.old"), bytes_of("earlier"));
        EXPECT_EQ(dir.names(), (std::set<std::string>{"out", "out.old"})) << "a temporary name was left";
    }
}

}  // namespace
}  // namespace tessolan::testing
