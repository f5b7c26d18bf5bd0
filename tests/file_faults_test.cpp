// Every open, read, write, close and move of a run made to fail in turn, over the host's files:
// the output concerned is reported not created and its earlier file stays byte for byte, no
// temporary file remains, and the other outputs are still exact.

#include "recording_console.hpp"
#include "run_expectations.hpp"

#include "app/pack_run.hpp"
#include "app/run.hpp"

#include "extract/boot_loader.hpp"
#include "extract/environment.hpp"
#include "extract/loader.hpp"
#include "files/file_faults.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#ifdef _WIN32
#include <windows.h>
#endif

namespace tessolan::testing {
namespace {

// EIO on POSIX systems, ERROR_ACCESS_DENIED on Windows.
constexpr int INJECTED_ERROR = 5;
// A move failed for good: Windows tries a move refused with ERROR_ACCESS_DENIED again, as another
// program may hold the file for a moment, and takes such a refusal in stride.
#ifdef _WIN32
constexpr int MOVE_ERROR = ERROR_WRITE_FAULT;
#else
constexpr int MOVE_ERROR = INJECTED_ERROR;
#endif

// The three extractions of a run, in its order, over the host's files in `dir`.
std::array<Status, 3> run_extractions(const ScratchDir& dir)
{
    const CurrentDirectory in(dir.path());
    const auto files = host_file_system(IMAGE_NAME);
    return {extract_environment(*files).status, extract_loader(*files).status,
            extract_boot_loader(*files).status};
}

// The sample image cut to a loader image of 0x30000 bytes: every kind of operation still comes
// several times in a run, and a walk over each of them stays short, under Wine too.
const ByteVector& walk_image()
{
    static const ByteVector image(sample().image.begin(), sample().image.begin() + 0xA0000);
    return image;
}
const ByteVector& walk_loader()
{
    static const ByteVector loader(walk_image().begin() + 0x70000, walk_image().end());
    return loader;
}

void earlier_outputs_of_the_walk_image(const ScratchDir& dir)
{
    earlier_outputs(dir);
    dir.write("spi.bin", walk_image());
}

struct Kind {
    const char* name;
    FileOperation operation;
    int fewest;  // how many a run has at least, so that the walk cannot pass by seeing none
    // Every fault of this kind fails an output; otherwise some are taken in stride (a look at a
    // name that fails, and the name is then opened as a file), and then no output may differ.
    bool always_fails = true;
    friend void PrintTo(const Kind& value, std::ostream* out) { *out << value.name; }
};

// The same walk over a run of tessolan-pack with an edited environment: whichever operation
// fails, spi-new.bin is not created, its earlier file stays (and is kept as spi-new.bin.old when
// the failure came after that), and no temporary file remains.
void lay_out_edited_parts(const ScratchDir& dir)
{
    dir.write("spi.bin", walk_image());
    dir.write("u-boot.bin", sample().boot_loader);
    dir.write("env_uboot", bytes_of("bootdelay=0\n"));
    dir.write("w-load.bin", walk_loader());
    dir.write("spi-new.bin", bytes_of("earlier"));
}

int pack_in(const ScratchDir& dir)
{
    const CurrentDirectory in(dir.path());
    RecordingConsole console;
    return pack_run(*host_file_system(IMAGE_NAME), console, PackMode::Write);
}

// A run of tessolan whose operation of the kind failed: one output (or none, where the fault is
// taken in stride) is not created and keeps its earlier file; the others are exact.
void expect_cut_kept(const ScratchDir& dir, const Kind& kind)
{
    const auto statuses = run_extractions(dir);
    std::array<bool, 3> created{};
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        created[i] = statuses[i].ok();
        EXPECT_TRUE(created[i] || !statuses[i].reason().empty()) << OUTPUT_NAMES[i];
    }
    const auto failed = std::count(created.begin(), created.end(), false);
    if (kind.always_fails) {
        EXPECT_EQ(failed, 1) << "one failed operation affects exactly one output";
    } else {
        EXPECT_LE(failed, 1) << "one failed operation affects one output at most";
    }
    const std::array<const ByteVector*, 3> exact = {&sample().environment, &walk_loader(),
                                                    &sample().boot_loader};
    expect_earlier_kept_or_left(dir, created, exact);
}

// A run of tessolan-pack whose operation of the kind failed: spi-new.bin is the earlier one, or
// the packed image where the fault is taken in stride, and nothing else is left behind.
void expect_pack_kept(const ScratchDir& dir, const Kind& kind, const ByteVector& packed)
{
    auto names = dir.names();
    const int status = pack_in(dir);
    if (status == 0 && !kind.always_fails) {
        EXPECT_TRUE(dir.read("spi-new.bin") == packed) << "a fault taken in stride changed spi-new.bin";
    } else {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(dir.read("spi-new.bin"), bytes_of("earlier"));
    }
    if (std::filesystem::exists(dir / "spi-new.bin.old")) {
        EXPECT_EQ(dir.read("spi-new.bin.old"), bytes_of("earlier"));
        names.insert("spi-new.bin.old");
    }
    EXPECT_EQ(dir.names(), names) << "a temporary file was left behind";
}

// The two programs' runs.
enum class Run { Cut, Pack };

class FileFault : public ::testing::TestWithParam<std::tuple<Run, Kind>> {
protected:
    void TearDown() override { clear_file_faults(); }
};

TEST_P(FileFault, AtEveryOperationOfARunKeepsTheEarlierFiles)
{
    const auto& [program, kind] = GetParam();
    const bool cut = program == Run::Cut;
    const auto lay_out = cut ? earlier_outputs_of_the_walk_image : lay_out_edited_parts;
    int operations = 0;
    ByteVector packed;
    {
        const ScratchDir dir;
        lay_out(dir);
        clear_file_faults();
        if (cut) {
            for (const Status& status : run_extractions(dir)) {
                ASSERT_TRUE(status.ok()) << status.reason();
            }
        } else {
            ASSERT_EQ(pack_in(dir), 0);
            packed = dir.read("spi-new.bin");
        }
        operations = file_operations_seen(kind.operation);
    }
    if (kind.fewest == 0) {
        GTEST_SKIP() << "this host does not check " << kind.name;
    }
    // A run of tessolan makes each kind several times; one of tessolan-pack at least once.
    ASSERT_GE(operations, cut ? kind.fewest : 1);

    for (int n = 1; n <= operations; ++n) {
        SCOPED_TRACE(std::string(kind.name) + " number " + std::to_string(n) + " of " +
                     std::to_string(operations));
        const ScratchDir dir;
        lay_out(dir);
        plan_file_fault(kind.operation, n,
                        kind.operation == FileOperation::Move ? MOVE_ERROR : INJECTED_ERROR);
        if (cut) {
            expect_cut_kept(dir, kind);
        } else {
            expect_pack_kept(dir, kind, packed);
        }
    }
}

#ifdef _WIN32
// On Windows the flush is the last step that is checked: the handle is closed after the rename.
constexpr int CHECKED_CLOSES = 0;
#else
constexpr int CHECKED_CLOSES = 3;
#endif

INSTANTIATE_TEST_SUITE_P(
    Operations, FileFault,
    ::testing::Combine(::testing::Values(Run::Cut, Run::Pack),
                       ::testing::Values(Kind{"Open", FileOperation::Open, 6},
                                         Kind{"Read", FileOperation::Read, 3},
                                         Kind{"Write", FileOperation::Write, 3},
                                         Kind{"Sync", FileOperation::Sync, 3},
                                         Kind{"Close", FileOperation::Close, CHECKED_CLOSES},
                                         Kind{"Move", FileOperation::Move, 3},
                                         Kind{"Inspect", FileOperation::Inspect, 6, false},
                                         Kind{"Adjust", FileOperation::Adjust, 3, false})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == Run::Cut ? "Cut" : "Pack") +
               std::get<1>(info.param).name;
    });

// The folder's lock refused by the host: where that says another run holds it, both programs say
// so and write nothing; for any other reason (a file system without locks) they go on, silent.
struct LockFault {
    const char* name;
    int n;      // the lock's host call that fails
    int error;  // the host's error number
    bool busy;
    friend void PrintTo(const LockFault& value, std::ostream* out) { *out << value.name; }
};

class FolderLockFault : public ::testing::TestWithParam<LockFault> {};

TEST_P(FolderLockFault, SaysAnotherRunOnlyWhereTheHostSaysSo)
{
    const LockFault& fault = GetParam();
    for (const bool pack : {false, true}) {
        const ScratchDir dir;
        lay_out_edited_parts(dir);
        const auto names = dir.names();
        const CurrentDirectory in(dir.path());
        RecordingConsole console;
        plan_file_fault(FileOperation::Lock, fault.n, fault.error);
        const int status = pack ? pack_run(*host_file_system(IMAGE_NAME), console, PackMode::Write)
                                : run(*host_file_system(IMAGE_NAME), console);
        clear_file_faults();
        const std::string busy = " another run of tessolan or tessolan-pack is using this folder";
        const bool said = std::ranges::find(console.lines, busy) != console.lines.end();
        EXPECT_EQ(said, fault.busy) << ::testing::PrintToString(console.lines);
        EXPECT_EQ(status, fault.busy ? 1 : 0) << ::testing::PrintToString(console.lines);
        if (fault.busy) {
            EXPECT_EQ(dir.names(), names);
            EXPECT_EQ(dir.read("spi-new.bin"), bytes_of("earlier"));
        }
    }
}

#ifdef _WIN32
const LockFault LOCK_FAULTS[] = {
    {"HeldByAnotherRun", 1, ERROR_SHARING_VIOLATION, true},
    {"FolderWithoutLocks", 1, ERROR_NOT_SUPPORTED, false},
    {"RefusedWithoutALockFile", 1, ERROR_ACCESS_DENIED, false},
};
#else
const LockFault LOCK_FAULTS[] = {
    {"HeldByAnotherRun", 2, EWOULDBLOCK, true},
    {"FileSystemWithoutLocks", 2, ENOLCK, false},
    {"LocksNotSupported", 2, EOPNOTSUPP, false},
    {"FolderNotOpened", 1, EACCES, false},
};
#endif

INSTANTIATE_TEST_SUITE_P(Faults, FolderLockFault, ::testing::ValuesIn(LOCK_FAULTS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessolan::testing
