// libFuzzer target: the fuzz input as env_uboot for the packer (see check_environment_text), and
// as a flash image, and stretched so that its bytes lie around
// the boundaries at 0x5FFF0, 0x60005 and 0x6FFF0 of a larger image. Each extraction runs over
// memory through the tool's own code, with a file fault that the input chooses (or none), and
// its result is compared with a deliberately plain model of the rules written here.

#include "memory_file_system.hpp"

#include "extract/boot_loader.hpp"
#include "extract/environment.hpp"
#include "extract/loader.hpp"
#include "pack/environment_region.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tessolan::testing {
namespace {


void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_extract: %s\n", what);
        std::abort();
    }
}

// What an extraction must write, and the offset after the last image byte it needs.
struct Expected {
    Bytes output;
    std::size_t first_needed = 0;
    std::size_t needed_end = 0;
};

// Entries from 0x60005 become lines; a NUL pair, 0x70000 or the image's end stops.
Expected model_environment(const Bytes& image)
{
    Expected expected{{}, 0x60005, 0x60005};
    const std::size_t end = std::min<std::size_t>(image.size(), 0x70000);
    bool previous_was_nul = false;
    for (std::size_t i = 0x60005; i < end; ++i) {
        expected.needed_end = i + 1;
        if (image[i] == 0 && previous_was_nul) {
            break;
        }
        expected.output.push_back(image[i] == 0 ? '\n' : image[i]);
        previous_was_nul = image[i] == 0;
    }
    return expected;
}

// Everything from 0x70000 on.
Expected model_loader(const Bytes& image)
{
    Expected expected{{}, 0x70000, image.size()};
    if (image.size() > 0x70000) {
        expected.output.assign(image.begin() + 0x70000, image.end());
    }
    return expected;
}

// From offset 0, below 0x60000, up to and including the 16th 0xFF in a row.
Expected model_boot_loader(const Bytes& image)
{
    Expected expected;
    int ff_in_a_row = 0;
    for (std::size_t i = 0; i < image.size() && i < 0x60000 && ff_in_a_row < 16; ++i) {
        expected.output.push_back(image[i]);
        ff_in_a_row = image[i] == 0xFF ? ff_in_a_row + 1 : 0;
    }
    expected.needed_end = expected.output.size();
    return expected;
}

struct Extraction {
    Status (*extract)(FileSystem&);
    const char* output_name;
    Expected (*model)(const Bytes&);
};

constexpr Extraction ENVIRONMENT = {extract_environment, "env_uboot", model_environment};
constexpr Extraction LOADER = {extract_loader, "w-load.bin", model_loader};
constexpr Extraction BOOT_LOADER = {extract_boot_loader, "u-boot.bin", model_boot_loader};

// Where the input's bytes are placed, and the extractions whose region the input reaches there.
struct Anchor {
    std::size_t offset;
    std::vector<Extraction> extractions;
};
const std::array<Anchor, 3> ANCHORS = {{{0x5FFF0, {BOOT_LOADER, ENVIRONMENT}},
                                        {0x60005, {ENVIRONMENT}},
                                        {0x6FFF0, {ENVIRONMENT, LOADER}}}};

// A fault chosen by the input: none, a read error, an image that shrinks, or a full disk at `at`.
struct Fault {
    int kind = 0;
    std::size_t at = 0;
};

void apply(const Fault& fault, MemoryFileSystem& files)
{
    const auto at = static_cast<std::int64_t>(fault.at);
    if (fault.kind == 1) {
        files.read_error_at = at;
    } else if (fault.kind == 2) {
        files.image_shrinks_to = at;
    } else if (fault.kind == 3) {
        files.output_capacity = fault.at;
    }
}

bool fault_is_hit(const Fault& fault, const Expected& expected)
{
    const bool reads = expected.needed_end > expected.first_needed;
    switch (fault.kind) {
    case 1:
    case 2:
        return reads && fault.at < expected.needed_end;
    case 3:
        return expected.output.size() > fault.at;
    default:
        return false;
    }
}

void check_properties(const Bytes& image, const std::string& name, const Bytes& output)
{
    if (name == "u-boot.bin") {
        require(output.size() <= 0x60000, "u-boot.bin exceeds 0x60000 bytes");
        const bool ends_on_run =
            output.size() >= 16 && std::all_of(output.end() - 16, output.end(), [](std::uint8_t b) { return b == 0xFF; });
        require(ends_on_run || output.size() == std::min<std::size_t>(image.size(), 0x60000),
                "u-boot.bin ends neither on sixteen 0xFF, nor at 0x60000, nor at the image's end");
    } else if (name == "env_uboot") {
        require(std::find(output.begin(), output.end(), 0) == output.end(), "env_uboot holds a NUL");
    } else {
        const std::size_t from = std::min<std::size_t>(image.size(), 0x70000);
        require(output == Bytes(image.begin() + static_cast<std::ptrdiff_t>(from), image.end()),
                "w-load.bin differs from the image's tail");
    }
}

void check_image(Bytes image, const std::vector<Extraction>& extractions, const Fault& fault)
{
    MemoryFileSystem files;
    const Bytes& held = files.files["spi.bin"] = std::move(image);
    apply(fault, files);
    for (const Extraction& extraction : extractions) {
        const Expected expected = extraction.model(held);
        files.files[extraction.output_name] = bytes_of("earlier");

        const Status status = extraction.extract(files);
        const Bytes& output = files.files[extraction.output_name];

        if (fault_is_hit(fault, expected)) {
            require(!status.ok(), "a fault the extraction ran into was not reported");
            require(!status.reason().empty(), "a failure has no reason");
            require(output == bytes_of("earlier"), "a failed extraction replaced the earlier file");
        } else {
            require(status.ok(), "an extraction failed although no fault was in its way");
            require(output == expected.output, "an output differs from the model");
            check_properties(held, extraction.output_name, output);
        }
    }
}

// Any bytes as env_uboot either fail, or keep the block, or pack into a block whose checksum
// holds and that tessolan extracts back to the same entries: the lines without a byte-order mark,
// CRs before LFs and empty lines.
void check_environment_text(const Bytes& text)
{
    Bytes block(ENV_BLOCK_SIZE, 0);
    block[4] = 0x01;
    const Region region = environment_region(block, {EntryKind::File, static_cast<std::int64_t>(text.size()), text});
    if (region.outcome != Region::Outcome::Packed) {
        return;
    }
    require(region.bytes.size() == static_cast<std::size_t>(ENV_BLOCK_SIZE), "a packed block has the wrong size");
    require(environment_checksum_matches(region.bytes), "a packed block fails its checksum");
    require(region.bytes[4] == 0x01, "a packed block lost its flag byte");

    std::size_t at = text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF ? 3 : 0;
    Bytes expected;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && text[end] != '\n') {
            ++end;
        }
        std::size_t line_end = end;
        if (end < text.size() && line_end > at && text[line_end - 1] == '\r') {
            --line_end;
        }
        if (line_end > at) {
            expected.insert(expected.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                            text.begin() + static_cast<std::ptrdiff_t>(line_end));
            expected.push_back('\n');
        }
        at = end + 1;
    }
    if (expected.empty()) {
        expected.push_back('\n');  // no entry: the block starts with its closing NUL pair
    }
    require(environment_text(region.bytes) == expected, "a packed block does not extract back to its entries");
}

std::uint64_t hash(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t h = 14695981039346656037ULL;
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ data[i]) * 1099511628211ULL;
    }
    return h;
}

}  // namespace
}  // namespace tessolan::testing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tessolan::testing;
    const std::uint64_t h = hash(data, size);
    const Bytes input(data, data + size);
    Fault fault{static_cast<int>(h % 4), 0};
    fault.at = static_cast<std::size_t>((h >> 8) % (size + 1));
    check_image(input, {ENVIRONMENT, LOADER, BOOT_LOADER}, fault);
    check_environment_text(input);

    if (size == 0) {
        return 0;
    }
    // The first byte fills the image up to the anchor; the rest is placed there.
    for (const Anchor& anchor : ANCHORS) {
        Bytes image(anchor.offset, data[0]);
        image.insert(image.end(), data + 1, data + size);
        fault.at = anchor.offset - 0x20 + static_cast<std::size_t>((h >> 8) % (size + 0x40));
        check_image(std::move(image), anchor.extractions, fault);
    }
    return 0;
}
