// The file layer over the host's real files on Windows.

#include "scratch.hpp"

#include "files/file_access.hpp"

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

TEST(OutputWriter, DiscardedOutputLeavesNothingBehind)
{
    const ScratchDir dir;
    const CurrentDirectory in(dir.path());
    dir.write("out", bytes_of("kept"));
    {
        const auto files = host_file_system(IMAGE_NAME);
        auto output = open_output(*files, "out");
        output.write_output_byte('x');
        EXPECT_EQ(dir.names().size(), 2U) << "the temporary file should exist while it is written";
    }
    EXPECT_EQ(dir.names(), (std::set<std::string>{"out"}));
    EXPECT_EQ(dir.read("out"), bytes_of("kept"));
}

}  // namespace
}  // namespace tessolan::testing
