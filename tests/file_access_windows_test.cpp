// The file layer over the host's real files on Windows.

#include "scratch.hpp"

#include "board/file_names.hpp"
#include "files/file_access.hpp"
#include "files/file_faults.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

void set_attributes(const fs::path& path, DWORD attributes)
{
    ASSERT_NE(SetFileAttributesW(path.wstring().c_str(), attributes), 0) << path;
}

struct Entry {
    const char* name;
    bool directory;
    DWORD attributes;
    bool present;
    friend void PrintTo(const Entry& value, std::ostream* out) { *out << value.name; }
};

class WindowsFilePresent : public ::testing::TestWithParam<Entry> {};

TEST_P(WindowsFilePresent, FollowsTheAttributeRule)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    if (GetParam().directory) {
        fs::create_directory("spi.bin");
    } else {
        dir.write("spi.bin", bytes_of("image"));
    }
    set_attributes("spi.bin", GetParam().attributes);
    // Wine keeps the hidden bit of a file in an extended attribute, which it cannot store on a
    // read-only file for a user other than root.
    if (((GetFileAttributesW(L"spi.bin") ^ GetParam().attributes) & FILE_ATTRIBUTE_HIDDEN) != 0) {
        set_attributes("spi.bin", FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "the hidden attribute was not stored (Wine, run by a user other than root)";
    }
    EXPECT_EQ(host_file_system(IMAGE_NAME)->file_present("spi.bin"), GetParam().present);
    EXPECT_FALSE(host_file_system(IMAGE_NAME)->file_present("other.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, WindowsFilePresent,
    ::testing::Values(Entry{"Plain", false, FILE_ATTRIBUTE_NORMAL, true},
                      Entry{"ReadOnlyArchive", false, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, true},
                      Entry{"NotIndexedTemporary", false,
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY, true},
                      Entry{"Hidden", false, FILE_ATTRIBUTE_HIDDEN, false},
                      Entry{"System", false, FILE_ATTRIBUTE_SYSTEM, false},
                      Entry{"HiddenReadOnlyArchive", false,
                            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, false},
                      Entry{"Directory", true, FILE_ATTRIBUTE_DIRECTORY, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A new output is a named file beside the earlier one while it is written, which the writer
// marks for deletion at once (DiscardedOutput, in the host tests, sees it go).
TEST(OutputWriter, IsANamedTemporaryFileWhileItIsWritten)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    dir.write("out", bytes_of("kept"));
    const auto files = host_file_system(IMAGE_NAME);
    auto output = open_output(*files, "out");
    output.write_output_byte('x');
    EXPECT_EQ(dir.names().size(), 2U);
}

// The link that keeps the earlier file as out.old, refused: where the file system has no such
// links the earlier file is copied, and a temporary name another file took gives way to the next.
TEST(OutputReplacement, KeepsTheEarlierFileWhenItsLinkIsRefused)
{
    for (const DWORD error : {DWORD{ERROR_NOT_SUPPORTED}, DWORD{ERROR_INVALID_FUNCTION},
                              DWORD{ERROR_TOO_MANY_LINKS}, DWORD{ERROR_ALREADY_EXISTS}}) {
        SCOPED_TRACE(error);
        const ScratchDir dir;
        const CurrentDirectory in(dir.path());
        dir.write("out", bytes_of("earlier"));
        plan_file_fault(FileOperation::Move, 1, static_cast<int>(error));  // the link
        const auto files = host_file_system(IMAGE_NAME);
        auto output = open_output(*files, "out");
        output.write_bytes(bytes_of("new"));
        const Closed closed = output.close();
        clear_file_faults();
        ASSERT_TRUE(closed.status.ok()) << closed.status.reason();
        EXPECT_EQ(dir.read("out"), bytes_of("new"));
        EXPECT_EQ(dir.read("out.old"), bytes_of("earlier"));
        EXPECT_EQ(dir.names(), (std::set<std::string>{"out", "out.old"})) << "a temporary name was left";
    }
}

// A rename that another program holds up for a moment (a virus scanner or a preview opening the
// file just written) is tried again: the replace of the output and the keep of the earlier one as
// out.old go through; a refusal that lasts is said after some two seconds of tries, and leaves
// the output as it was.
TEST(OutputReplacement, WaitsForAFileHeldForAMoment)
{
    struct Hold {
        const char* name;
        bool earlier;  // an earlier out, so that the first move is its link and the second its keep
        int first;     // the move refused first
        int times;
        DWORD error;
        bool replaced;
    };
    const Hold holds[] = {
        {"ReplaceHeldThreeTimes", false, 1, 3, ERROR_SHARING_VIOLATION, true},
        {"ReplaceRefusedThreeTimes", false, 1, 3, ERROR_ACCESS_DENIED, true},
        {"KeepHeldTwice", true, 2, 2, ERROR_SHARING_VIOLATION, true},
        {"ReplaceHeldForEver", false, 1, 1000, ERROR_SHARING_VIOLATION, false},
        {"KeepHeldForEver", true, 2, 1000, ERROR_SHARING_VIOLATION, false},
    };
    for (const Hold& hold : holds) {
        SCOPED_TRACE(hold.name);
        const ScratchDir dir;
        const CurrentDirectory in(dir.path());
        if (hold.earlier) {
            dir.write("out", bytes_of("earlier"));
        }
        plan_file_fault(FileOperation::Move, hold.first, static_cast<int>(hold.error), hold.times);
        const auto files = host_file_system(IMAGE_NAME);
        auto output = open_output(*files, "out");
        output.write_bytes(bytes_of("new"));
        const Closed closed = output.close();
        const int moves = file_operations_seen(FileOperation::Move);
        clear_file_faults();
        if (hold.replaced) {
            ASSERT_TRUE(closed.status.ok()) << closed.status.reason();
            EXPECT_EQ(dir.read("out"), bytes_of("new"));
            EXPECT_EQ(moves, hold.first + hold.times + (hold.earlier ? 1 : 0));
        } else {
            EXPECT_FALSE(closed.status.ok());
            EXPECT_EQ(moves, hold.first + 8) << "tried other than once and again after each wait";
            EXPECT_EQ(dir.names(), hold.earlier ? std::set<std::string>{"out"} : std::set<std::string>{});
        }
        if (hold.earlier) {
            EXPECT_EQ(dir.read(hold.replaced ? "out.old" : "out"), bytes_of("earlier"));
        }
    }
}

// An earlier output of this run's very bytes is flushed through a handle opened to write, which a
// read-only file refuses (ERROR_ACCESS_DENIED, as Windows gives it; Wine lets root open it):
// nothing of such a file waits for the disk, so that is no failure. For a writable file it is.
TEST(OutputWriter, AnEqualReadOnlyEarlierFileNeedsNoFlush)
{
    for (const bool read_only : {true, false}) {
        SCOPED_TRACE(read_only ? "read-only" : "writable");
        const ScratchDir dir;
        const CurrentDirectory in(dir.path());
        dir.write("out", bytes_of("same"));
        if (read_only) {
            set_attributes(dir / "out", FILE_ATTRIBUTE_READONLY);
        }
        const auto write = [] {
            const auto files = host_file_system(IMAGE_NAME);
            auto output = open_output(*files, "out");
            output.write_bytes(bytes_of("same"));
            return output.close().status;
        };
        clear_file_faults();
        ASSERT_TRUE(write().ok());
        // The flush's open for writing is the last open of the replacement.
        plan_file_fault(FileOperation::Open, file_operations_seen(FileOperation::Open), ERROR_ACCESS_DENIED);
        const Status status = write();
        clear_file_faults();
        EXPECT_EQ(status.ok(), read_only) << status.reason();
        EXPECT_EQ(dir.read("out"), bytes_of("same"));
        set_attributes(dir / "out", FILE_ATTRIBUTE_NORMAL);
    }
}

// The folder's lock file: made only where nothing stands at its name, and gone with the run; one a
// run left behind (its deletion cut off) is taken over; a user's file or folder of that name stops
// the run, is named, and stays as it is.
TEST(FolderLock, TakesNothingFromTheUser)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    const auto files = host_file_system(IMAGE_NAME);
    {
        const FolderHold first = files->lock_folder();
        ASSERT_NE(first.lock, nullptr);
        const FolderHold second = files->lock_folder();
        EXPECT_TRUE(second.busy);
        EXPECT_EQ(second.lock, nullptr);
    }
    EXPECT_TRUE(dir.names().empty()) << "the lock file stayed";

    dir.write("tessolan.lock", bytes_of("my notes"));
    {
        const FolderHold held = files->lock_folder();
        EXPECT_EQ(held.lock, nullptr);
        EXPECT_FALSE(held.busy);
        EXPECT_EQ(held.in_the_way, "tessolan.lock in this folder is not a lock of tessolan's");
    }
    EXPECT_EQ(dir.read("tessolan.lock"), bytes_of("my notes"));
    std::filesystem::remove(dir / "tessolan.lock");

    std::filesystem::create_directory(dir / "tessolan.lock");
    {
        const FolderHold held = files->lock_folder();
        EXPECT_EQ(held.lock, nullptr);
        EXPECT_EQ(held.in_the_way, "tessolan.lock in this folder is a folder, not a lock of tessolan's");
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "tessolan.lock"));
    std::filesystem::remove(dir / "tessolan.lock");

    // What a run writes into its lock, left behind.
    dir.write("tessolan.lock", bytes_of("tessolan: the lock of this folder while a run works in it\r\n"));
    {
        const FolderHold held = files->lock_folder();
        EXPECT_NE(held.lock, nullptr) << "a lock a run left behind is taken over";
        EXPECT_TRUE(files->lock_folder().busy);
    }
    EXPECT_TRUE(dir.names().empty()) << "the lock taken over stayed";
}

}  // namespace
}  // namespace tessolan::testing
