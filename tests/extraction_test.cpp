// The three extractions over synthetic images in memory.

#include "test_bytes.hpp"

#include "extract/boot_loader.hpp"
#include "extract/environment.hpp"
#include "extract/loader.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <functional>
#include <string>

namespace tessolan::testing {
namespace {

// The bounds the tables reckon with: environment data is read from ENV and never past LOADER, so a
// block without a NUL pair gives LOADER - ENV bytes.
constexpr std::size_t ENV = ENV_DATA_OFFSET;
constexpr std::size_t LOADER = LOADER_OFFSET;
constexpr std::size_t LIMIT = BOOT_LOADER_LIMIT;

ByteVector concat(std::initializer_list<ByteVector> parts)
{
    ByteVector all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

ByteVector repeat(std::size_t count, std::uint8_t byte) { return ByteVector(count, byte); }

// An image made once and shared by the framework's copies of a row, so that the test program
// starts without copying images it may not run.
class SharedImage {
public:
    SharedImage(ByteVector image) : image_(std::make_shared<const ByteVector>(std::move(image))) {}
    operator const ByteVector&() const { return *image_; }

private:
    std::shared_ptr<const ByteVector> image_;
};

struct Case {
    std::string name;
    SharedImage image;
    ByteVector expected;
    // On a failure GoogleTest prints the name alone instead of the whole image.
    friend void PrintTo(const Case& value, std::ostream* out) { *out << value.name; }
};

// GoogleTest accepts only letters, digits and underscores in this suffix, and no name twice within
// a table.
std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// Runs one extraction over `image` and gives the output it created.
ByteVector extracted(Extracted (*extract)(FileSystem&), std::string_view output_name, const ByteVector& image)
{
    MemoryFiles files;
    files.file(std::string(IMAGE_NAME)) = image;
    const Status status = extract(files).status;
    EXPECT_TRUE(status.ok()) << status.reason();
    return files.holds_file(output_name) ? files.file(output_name) : ByteVector{0xDE, 0xAD};
}

// A byte at every offset that is neither NUL nor 0xFF, so that only the bytes a case places matter.
constexpr std::uint8_t PLAIN = 'p';

class EnvironmentExtraction : public ::testing::TestWithParam<Case> {};

// Each NUL becomes a LF and a second NUL right after it ends the conversion without being written:
// a, NUL, b, NUL, NUL gives "a\nb\n", and a pair at the start gives a single LF. In
// LoneNulJustBeforeTheLoaderImage the second NUL lies at LOADER, outside the environment, so only
// the first one counts and the bound ends the output.
TEST_P(EnvironmentExtraction, ConvertsEntriesToLines)
{
    EXPECT_EQ(extracted(extract_environment, ENV_OUTPUT_NAME, GetParam().image), GetParam().expected);
}

const ByteVector ENTRIES = bytes_of(std::string_view("a=1\0b=2\0\0", 9));

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentExtraction,
    ::testing::Values(
        Case{"TwoEntriesAndTheClosingNul", image_of(LOADER + 16, PLAIN, ENV, ENTRIES),
             bytes_of("a=1\nb=2\n")},
        Case{"FiveSkippedBytesAreNeverRead", image_of(LOADER, 0, ENV, ENTRIES), bytes_of("a=1\nb=2\n")},
        Case{"NulPairAtTheStartGivesOneLineFeed", image_of(LOADER, PLAIN, ENV, {0, 0}), bytes_of("\n")},
        Case{"LeadingNulBecomesALineFeed", image_of(LOADER, PLAIN, ENV, {0, 'a', 'b', 0, 0}),
             bytes_of("\nab\n")},
        Case{"LoneNulBetweenBytesGoesOn", image_of(LOADER, PLAIN, ENV, {'a', 0, 'b', 0, 0}),
             bytes_of("a\nb\n")},
        Case{"CarriageReturnsStayWhereTheyAre",
             image_of(LOADER, PLAIN, ENV, bytes_of(std::string_view("a\rb\0c\r\0\0", 8))),
             bytes_of("a\rb\nc\r\n")},
        Case{"HighBytesAreCopied",
             image_of(LOADER, PLAIN, ENV, {0x80, 0xFF, 0x0D, 0, 0}),
             {0x80, 0xFF, 0x0D, '\n'}},
        Case{"ErasedBlockHoldsNoEnvironment", image_of(LOADER + 64, 0xFF, LOADER, {'x', 0, 'y', 0}), {}},
        Case{"BlockWithoutNulStopsAtTheLoaderImage", image_of(LOADER + 64, 0xFE, LOADER, {'x', 0, 'y', 0}),
             repeat(LOADER - ENV, 0xFE)},
        Case{"LoneNulJustBeforeTheLoaderImage", image_of(LOADER + 8, PLAIN, LOADER - 1, {0, 0}),
             concat({repeat(LOADER - 1 - ENV, PLAIN), bytes_of("\n")})},
        Case{"ShortImageWithoutNulPairConvertsToItsEnd", image_of(ENV + 3, PLAIN, ENV, bytes_of("abc")),
             bytes_of("abc")},
        Case{"ImageEndingRightAfterALoneNul", image_of(ENV + 3, PLAIN, ENV, {'a', 'b', 0}), bytes_of("ab\n")},
        Case{"ImageEndingAtTheBlockStart", image_of(ENV, PLAIN), {}},
        Case{"ImageEndingInTheSkippedBytes", image_of(ENV - 2, 0), {}}, Case{"EmptyImage", ByteVector(), {}}),
    case_name);

class LoaderImage : public ::testing::TestWithParam<Case> {};

// Nothing in the data ends this copy; it runs to the end of the image. An image that ends at or
// before the offset still gives an output file, an empty one.
TEST_P(LoaderImage, CopiesEverythingFromItsOffset)
{
    EXPECT_EQ(extracted(extract_loader, LOADER_OUTPUT_NAME, GetParam().image), GetParam().expected);
}

const ByteVector AWKWARD = {0x00, 0xFF, 0x0A, 0x0D, 0x0D, 0x0A, 0x1A, 0x00};

INSTANTIATE_TEST_SUITE_P(Cases, LoaderImage,
                         ::testing::Values(Case{"TailCopiedUnchanged",
                                                image_of(LOADER + AWKWARD.size(), PLAIN, LOADER, AWKWARD),
                                                AWKWARD},
                                           Case{"OneByte", image_of(LOADER + 1, 0, LOADER, {0x42}), {0x42}},
                                           Case{"ImageEndsAtTheOffset", image_of(LOADER, PLAIN), {}},
                                           Case{"ImageEndsBeforeTheOffset", image_of(100, PLAIN), {}},
                                           Case{"EmptyImage", ByteVector(), {}}),
                         case_name);

class BootLoaderImage : public ::testing::TestWithParam<Case> {};

// The copy ends with the sixteenth 0xFF in a row, which it includes, or just below LIMIT,
// whichever comes first. Any other byte starts the count again, so 15 erased bytes and a 0x00 do
// not end it.
TEST_P(BootLoaderImage, CopiesUpToTheErasedRunOrTheLimit)
{
    EXPECT_EQ(extracted(extract_boot_loader, BOOT_LOADER_OUTPUT_NAME, GetParam().image), GetParam().expected);
}

const ByteVector CODE = repeat(100, PLAIN);

INSTANTIATE_TEST_SUITE_P(
    Cases, BootLoaderImage,
    ::testing::Values(
        Case{"ImageStartingWithTheRun", repeat(LIMIT + 10, 0xFF), repeat(16, 0xFF)},
        Case{"CodeThenRun", image_of(LIMIT + 10, 0xFF, 0, CODE), concat({CODE, repeat(16, 0xFF)})},
        Case{"FifteenErasedBytesDoNotEndIt",
             concat({repeat(15, 0xFF), {0x00}, CODE, repeat(16, 0xFF), {0x01}}),
             concat({repeat(15, 0xFF), {0x00}, CODE, repeat(16, 0xFF)})},
        Case{"LongRunEndsAtItsSixteenthByte", concat({CODE, repeat(40, 0xFF), CODE}),
             concat({CODE, repeat(16, 0xFF)})},
        Case{"ImageEndingInsideAShortRun", concat({CODE, repeat(10, 0xFF)}),
             concat({CODE, repeat(10, 0xFF)})},
        Case{"NoRunBeforeTheLimit", image_of(LIMIT + 100, 0xFF, 0, repeat(LIMIT, 0x00)), repeat(LIMIT, 0x00)},
        Case{"RunCompletedOnlyAtTheLimit", image_of(LIMIT + 100, 0xFF, 0, repeat(LIMIT - 15, PLAIN)),
             concat({repeat(LIMIT - 15, PLAIN), repeat(15, 0xFF)})},
        Case{"RunCompletedByTheLastByteBelowTheLimit",
             image_of(LIMIT + 100, PLAIN, LIMIT - 16, repeat(16, 0xFF)),
             concat({repeat(LIMIT - 16, PLAIN), repeat(16, 0xFF)})},
        Case{"ShortImageWithoutRunCopiedWhole", image_of(1000, PLAIN), image_of(1000, PLAIN)},
        Case{"EmptyImage", ByteVector(), {}}),
    case_name);

// A fault in the image or the output never gives a created output: the extraction reports it,
// and what an earlier run left under the output's name stays as it was.
struct Fault {
    std::string name;
    std::function<void(MemoryFiles&, std::int64_t start)> apply;  // start: the first offset read
    std::string reason;
    friend void PrintTo(const Fault& value, std::ostream* out) { *out << value.name; }
};

struct Extraction {
    std::string name;
    Extracted (*extract)(FileSystem&);
    std::string_view output_name;
    // Faults that strike in the middle of reading are placed relative to this, because the three
    // extractions begin at different offsets.
    std::int64_t start;
    friend void PrintTo(const Extraction& value, std::ostream* out) { *out << value.name; }
};

// Each extraction meets each fault, 3 by 5 tests, so a new fault must give the same reason in all
// three.
class ExtractionFault : public ::testing::TestWithParam<std::tuple<Extraction, Fault>> {};

TEST_P(ExtractionFault, IsReportedAndKeepsTheEarlierFile)
{
    const auto& [extraction, fault] = GetParam();
    MemoryFiles files;
    // No NUL pair and no erased run, so every extraction reads well into its region.
    files.file(std::string(IMAGE_NAME)) = image_of(LOADER + 0x20000, PLAIN);
    // Known earlier contents let the last check tell an output left alone from one emptied,
    // replaced or half written.
    files.file(std::string(extraction.output_name)) = bytes_of("earlier");
    // This comes after both files are filled, since two of the faults set a field on spi.bin's
    // entry.
    fault.apply(files, extraction.start);

    const Status status = extraction.extract(files).status;

    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.reason(), fault.reason);
    EXPECT_EQ(files.file(std::string(extraction.output_name)), bytes_of("earlier"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractionFault,
    ::testing::Combine(
        ::testing::Values(Extraction{"Environment", extract_environment, ENV_OUTPUT_NAME, ENV_DATA_OFFSET},
                          Extraction{"Loader", extract_loader, LOADER_OUTPUT_NAME, LOADER_OFFSET},
                          Extraction{"BootLoader", extract_boot_loader, BOOT_LOADER_OUTPUT_NAME, 0}),
        ::testing::Values(
            Fault{"ImageCannotBeOpened",
                  [](MemoryFiles&, std::int64_t) { plan_file_fault(FileOperation::Open, 1, ENOENT); },
                  "cannot read spi.bin: No such file or directory"},
            Fault{"FirstReadFails",
                  [](MemoryFiles&, std::int64_t) { plan_file_fault(FileOperation::Read, 1, EIO); },
                  "cannot read spi.bin: Input/output error"},
            Fault{"ReadFailsAfterSomeBytes",
                  [](MemoryFiles& f, std::int64_t start) {
                      // 0x8000 past the start must still lie within what each extraction reads;
                      // beyond that, the copy would finish before meeting the fault and report
                      // success.
                      f.entry("spi.bin").unreadable_from = start + 0x8000;
                  },
                  "cannot read spi.bin: Input/output error"},
            Fault{"ImageShrank",
                  [](MemoryFiles& f, std::int64_t start) { f.entry("spi.bin").shrinks_to = start + 0x8000; },
                  "cannot read spi.bin: it ended early"},
            Fault{"DiskFull",
                  [](MemoryFiles&, std::int64_t) { plan_file_fault(FileOperation::Write, 1, ENOSPC); },
                  "No space left on device"})),
    [](const auto& info) { return std::get<0>(info.param).name + std::get<1>(info.param).name; });

}  // namespace
}  // namespace tessolan::testing
