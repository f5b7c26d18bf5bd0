// Parts that cannot go in, whichever region they are for: what stands at the name, an empty file,
// a part longer than its region. Each refusal is said in the part's words, the other regions stay
// unchanged, and spi-new.bin is not made.

#include "recording_console.hpp"
#include "run_expectations.hpp"
#include "test_bytes.hpp"

#include "app/pack_run.hpp"
#include "app/run.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tessolan::testing {
namespace {

const std::array<std::string, 3> PARTS = {"u-boot.bin", "env_uboot", "w-load.bin"};
const std::array<std::string, 3> REGIONS = {"BootLoader", "Environment", "Loader"};

struct Refusal {
    const char* name;
    // What stands at the part's name; a file is empty, or longer than its region.
    EntryKind kind;
    bool too_long;
    std::array<std::string, 3> reason;
    friend void PrintTo(const Refusal& value, std::ostream* out) { *out << value.name; }
};

class RefusedPart : public ::testing::TestWithParam<std::tuple<std::size_t, Refusal>> {};

TEST_P(RefusedPart, IsSaidAndNothingIsMade)
{
    const auto& [index, refusal] = GetParam();
    const std::string& name = PARTS[index];
    MemoryFiles files;
    files.file("spi.bin") = sample().image;
    RecordingConsole cut;
    ASSERT_EQ(run(files, cut), 0);
    if (refusal.kind == EntryKind::File) {
        // Longer than the region: the boot loader's, the loader image's, or more text than is read.
        const std::array<std::size_t, 3> too_long = {0x60001, 0x1000001, sample().loader.size() + 1};
        files.file(name) = ByteVector(refusal.too_long ? too_long[index] : 0, 'x');
    } else {
        files.put(name, refusal.kind);
    }
    const auto before = files.entries;

    RecordingConsole console;
    EXPECT_EQ(pack_run(files, console, PackMode::Write), 1);

    std::vector<std::string> expected;
    for (std::size_t i = 0; i < PARTS.size(); ++i) {
        expected.push_back(i == index ? " " + name + " not packed: " + refusal.reason[index]
                                      : " " + PARTS[i] + " unchanged");
    }
    expected.insert(expected.end(), {" spi.bin environment checksum matches",
                                     " spi-new.bin not created: " + name + " not packed",
                                     "spi-new.bin was not created, press any key to quit"});
    const std::vector<std::string> report(console.lines.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                          console.lines.end());
    EXPECT_EQ(report, expected);
    EXPECT_TRUE(files.entries == before) << "a refused pack changed a file";
}

const std::string EMPTY = "the file is empty (delete it to keep the region from spi.bin)";

INSTANTIATE_TEST_SUITE_P(
    Parts, RefusedPart,
    ::testing::Combine(
        ::testing::Values(0U, 1U, 2U),
        ::testing::Values(
            Refusal{"Empty", EntryKind::File, false, {EMPTY, EMPTY, EMPTY}},
            Refusal{"TooLong",
                    EntryKind::File,
                    1,
                    {"0x60001 bytes, 0x1 more than its 0x60000",
                     "0x1000001 bytes, far more than the 0xFFFB an environment holds",
                     "0x390001 bytes, 0x1 more than its 0x390000"}},
            Refusal{"Folder",
                    EntryKind::Directory,
                    false,
                    {"is a directory", "is a directory", "is a directory"}},
            Refusal{"DanglingLink",
                    EntryKind::DanglingLink,
                    0,
                    {"is a dangling link", "is a dangling link", "is a dangling link"}},
            Refusal{"Device", EntryKind::Device, false, {"is a device", "is a device", "is a device"}},
            Refusal{"NoRegularFile",
                    EntryKind::Other,
                    0,
                    {"is not a regular file", "is not a regular file", "is not a regular file"}})),
    [](const auto& info) { return REGIONS[std::get<0>(info.param)] + std::get<1>(info.param).name; });

}  // namespace
}  // namespace tessolan::testing
