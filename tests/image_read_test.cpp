// What both built programs say of spi.bin's read before anything else: a length no chip has, a
// read that wrapped round a smaller chip, a dump of one byte value, and further reads beside it
// (spi-2.bin, spi-3.bin), compared byte for byte. The cut cuts all the same; the pack packs all
// the same, except from a read another read contradicts.

#include "run_expectations.hpp"

#include "extract/boot_loader.hpp"
#include "extract/environment.hpp"
#include "extract/loader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

namespace tessolan::testing {
namespace {

namespace fs = std::filesystem;

// What tessolan writes and says of `image` apart from the read's notes: the three extractions
// over the image in memory, which know nothing of them.
struct Cut {
    std::vector<std::string> lines;
    std::map<std::string, ByteVector> outputs;
};
Cut cut_in_memory(const ByteVector& image)
{
    MemoryFiles files;
    files.file("spi.bin") = image;
    Cut cut;
    const std::array<Extracted (*)(FileSystem&), 3> extractions = {extract_environment, extract_loader,
                                                                   extract_boot_loader};
    for (std::size_t i = 0; i < extractions.size(); ++i) {
        const Extracted extracted = extractions[i](files);
        EXPECT_TRUE(extracted.status.ok()) << extracted.status.reason();
        cut.lines.push_back(" " + std::string(OUTPUT_NAMES[i]) + " created");
        cut.lines.insert(cut.lines.end(), extracted.notes.begin(), extracted.notes.end());
    }
    cut.lines.emplace_back("all done, press any key to quit");
    for (const char* name : OUTPUT_NAMES) {
        cut.outputs[name] = files.file(name);
    }
    return cut;
}

// The console's bytes of `lines` alone, each ended by CR LF.
std::string text_of(const std::vector<std::string>& lines)
{
    return pack_console(lines).substr(pack_console({}).size());
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// The cut of `dir`'s spi.bin says `notes` after the banner, then what it says of that image
// without them, with the same outputs and exit status.
void expect_cut_with_notes(const ScratchDir& dir, const std::vector<std::string>& notes)
{
    const Cut expected = cut_in_memory(dir.read("spi.bin"));
    const ToolRun run = run_tool(dir.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, console(joined(notes, expected.lines)));
    for (const auto& [name, bytes] : expected.outputs) {
        EXPECT_TRUE(dir.read(name) == bytes) << name;
    }
}

// A dump and the notes both programs give of its read.
struct Dump {
    const char* name;
    std::function<ByteVector()> make;
    std::vector<std::string> notes;
    friend void PrintTo(const Dump& value, std::ostream* out) { *out << value.name; }
};

class ReadNotes : public ::testing::TestWithParam<Dump> {};

// The notes come first in both programs; the cut's outputs and the pack's image are what they
// would be without them.
TEST_P(ReadNotes, AreSaidFirstAndChangeNothingElse)
{
    const ScratchDir dir;
    dir.write("spi.bin", GetParam().make());
    expect_cut_with_notes(dir, GetParam().notes);

    const ToolRun pack = run_tool(dir.path(), {.program = Program::TessolanPack});
    EXPECT_EQ(pack.exit_code, 0) << pack.output;
    EXPECT_TRUE(pack.output.starts_with(pack_console(GetParam().notes))) << pack.output;
    EXPECT_NE(pack.output.find(" spi-new.bin created\r\n"), std::string::npos) << pack.output;
    EXPECT_TRUE(dir.read("spi-new.bin") == dir.read("spi.bin"));
}

ByteVector sample_cut_to(std::size_t length)
{
    return {sample().image.begin(), sample().image.begin() + static_cast<std::ptrdiff_t>(length)};
}

ByteVector repeated(const ByteVector& chip, std::size_t times)
{
    ByteVector read;
    for (std::size_t i = 0; i < times; ++i) {
        read.insert(read.end(), chip.begin(), chip.end());
    }
    return read;
}

INSTANTIATE_TEST_SUITE_P(
    Dumps, ReadNotes,
    ::testing::Values(
        Dump{
            "OneByteMoreThanAChip",
            [] { return sample_cut_to(0x100001); },
            {" spi.bin: 0x100001 bytes is no chip's size (between 0x100000 and 0x200000): a read cut short, or one "
             "with bytes added"}},
        Dump{
            "HalfAChipMore",
            [] { return sample_cut_to(0x180000); },
            {" spi.bin: 0x180000 bytes is no chip's size (between 0x100000 and 0x200000): a read cut short, or one "
             "with bytes added"}},
        Dump{
            "ReadAsTwiceItsSize",
            [] { return repeated(sample_cut_to(0x100000), 2); },
            {" spi.bin: the same 0x100000 bytes 2 times over: the read wrapped round, and the chip probably holds "
             "0x100000 bytes"}},
        Dump{
            "ReadAsFourTimesItsSize",
            [] { return repeated(sample_cut_to(0x100000), 4); },
            {" spi.bin: the same 0x100000 bytes 4 times over: the read wrapped round, and the chip probably holds "
             "0x100000 bytes"}},
        Dump{"Erased",
             [] { return ByteVector(0x100000, 0xFF); },
             {" spi.bin: every byte is 0xFF (an erased chip, or no chip answered)"}},
        Dump{"Zeros",
             [] { return ByteVector(0x100000, 0x00); },
             {" spi.bin: every byte is 0x00 (often a line held low)"}},
        Dump{"Sound512KiB", [] { return sample_cut_to(0x80000); }, {}},
        Dump{"Sound4MiB", [] { return sample().image; }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A further read of the chip beside spi.bin, and what both programs make of it.
struct Further {
    const char* name;
    std::function<void(const ScratchDir&)> lay;  // beside the sample and its parts
    std::vector<std::string> notes;
    const char* contradicting;  // the read the pack is refused for; none where it packs
    friend void PrintTo(const Further& value, std::ostream* out) { *out << value.name; }
};

class FurtherRead : public ::testing::TestWithParam<Further> {};

// The cut says the comparison and cuts; the pack, and its check, refuse a contradicted read and
// leave the folder as it was, and pack beside one that agrees or cannot be compared.
TEST_P(FurtherRead, IsComparedByTheCutAndContradictsThePack)
{
    const Further& further = GetParam();
    const ScratchDir dir;
    dir.write("spi.bin", sample().image);
    further.lay(dir);
    expect_cut_with_notes(dir, further.notes);
    expect_sample_outputs(dir);

    const auto before = contents(dir);
    for (const bool check : {true, false}) {
        SCOPED_TRACE(check ? "--check" : "the real run");
        const ToolOptions options = {.program = Program::TessolanPack,
                                     .arguments = check ? std::vector<std::string>{"--check"}
                                                        : std::vector<std::string>{}};
        const ToolRun pack = run_tool(dir.path(), options);
        EXPECT_TRUE(pack.output.starts_with(pack_console(further.notes))) << pack.output;
        if (further.contradicting != nullptr) {
            EXPECT_EQ(pack.exit_code, 1);
            EXPECT_TRUE(pack.output.ends_with(
                text_of({" spi-new.bin not created: " + std::string(further.contradicting) +
                             ", another read of the chip, differs from spi.bin; read the chip again",
                         "spi-new.bin was not created, press any key to quit"})))
                << pack.output;
            EXPECT_TRUE(contents(dir) == before) << "the folder changed";
        } else {
            EXPECT_EQ(pack.exit_code, 0) << pack.output;
            EXPECT_EQ(fs::exists(dir / "spi-new.bin"), !check);
        }
    }
    if (further.contradicting == nullptr) {
        EXPECT_TRUE(dir.read("spi-new.bin") == sample().image);
    }
}

ByteVector sample_with_byte_flipped(std::size_t offset)
{
    ByteVector image = sample().image;
    image[offset] ^= 0xFF;
    return image;
}

const std::string CONFIRMED_BY_2 =
    " spi.bin: confirmed by spi-2.bin, another read of the chip with the same bytes";

INSTANTIATE_TEST_SUITE_P(
    Reads, FurtherRead,
    ::testing::Values(
        Further{"Equal",
                [](const ScratchDir& d) { d.write("spi-2.bin", sample().image); },
                {CONFIRMED_BY_2},
                nullptr},
        Further{
            "ByteDifferingInTheBootLoader",
            [](const ScratchDir& d) { d.write("spi-2.bin", sample_with_byte_flipped(0x1000)); },
            {" spi.bin: spi-2.bin, another read of the chip, differs in 1 byte, at 0x1000, in the boot loader"},
            "spi-2.bin"},
        Further{
            "ByteDifferingInTheEnvironment",
            [](const ScratchDir& d) { d.write("spi-2.bin", sample_with_byte_flipped(0x60010)); },
            {" spi.bin: spi-2.bin, another read of the chip, differs in 1 byte, at 0x60010, in the environment"},
            "spi-2.bin"},
        Further{
            "ByteDifferingInTheLoaderImage",
            [](const ScratchDir& d) { d.write("spi-2.bin", sample_with_byte_flipped(0x200000)); },
            {" spi.bin: spi-2.bin, another read of the chip, differs in 1 byte, at 0x200000, in the loader image"},
            "spi-2.bin"},
        Further{
            "BytesDifferingInEachRegion",
            [](const ScratchDir& d) {
                ByteVector image = sample_with_byte_flipped(0x1000);
                image[0x60010] ^= 0x01;
                image[0x200000] ^= 0x01;
                d.write("spi-2.bin", image);
            },
            {" spi.bin: spi-2.bin, another read of the chip, differs in 3 bytes, from 0x1000 to 0x200000, in the "
             "boot loader, the environment and the loader image"},
            "spi-2.bin"},
        Further{"Shorter",
                [](const ScratchDir& d) { d.write("spi-2.bin", sample_cut_to(0x200000)); },
                {" spi.bin: spi-2.bin, another read of the chip, holds 0x200000 bytes, not 0x400000"},
                "spi-2.bin"},
        Further{"FolderAtItsName",
                [](const ScratchDir& d) { fs::create_directory(d / "spi-2.bin"); },
                {" spi.bin: spi-2.bin is a directory; it is not compared"},
                nullptr},
        Further{
            "SecondEqualThirdDiffering",
            [](const ScratchDir& d) {
                d.write("spi-2.bin", sample().image);
                d.write("spi-3.bin", sample_with_byte_flipped(0x300000));
            },
            {CONFIRMED_BY_2,
             " spi.bin: spi-3.bin, another read of the chip, differs in 1 byte, at 0x300000, in the loader image"},
            "spi-3.bin"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessolan::testing
