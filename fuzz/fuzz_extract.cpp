// libFuzzer target: the fuzz input as env_uboot for the packer (see check_environment_text), as
// the data of a board's environment copies (check_board_environment), as a boot loader's region
// (check_boot_loader_region), as a flash image, and stretched so that its
// bytes lie around the boundaries at 0x5FFF0, 0x60005 and 0x6FFF0 of a larger image. Each
// extraction runs over memory through the tool's own code, with a file fault that the input
// chooses (or none), and its result is compared with a deliberately plain model of the rules
// written here. The model
// spells the layout's offsets out as literals on purpose: a wrong constant in the tool's layout
// header then shows as a difference instead of moving both sides alike.

#include "files/file_faults.hpp"
#include "files/memory_file_system.hpp"

#include "board/crc32.hpp"
#include "env_text/environment_text.hpp"
#include "extract/boot_loader.hpp"
#include "extract/environment.hpp"
#include "extract/loader.hpp"
#include "pack/environment_region.hpp"
#include "pack/pack_image.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

namespace tessolan::testing {
namespace {

ByteVector bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Files in memory that hold to the image; a fault planned while they live goes with them.
class MemoryFiles final : public MemoryFileSystem {
public:
    MemoryFiles() : MemoryFileSystem(IMAGE_NAME) {}
    MemoryFiles(const MemoryFiles&) = delete;
    MemoryFiles& operator=(const MemoryFiles&) = delete;
    ~MemoryFiles() override { clear_file_faults(); }
};

// A full disk is planned at one of the first so many writes of a check's three extractions.
constexpr std::size_t MOST_WRITES = 8;

// The environment the board boots from `image`, as the programs find it.
BoardEnvironment board_of(const ByteVector& image) { return find_environment(search_range(image)); }

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_extract: %s\n", what);
        std::abort();
    }
}

// What an extraction must write, and the offset after the last image byte it needs.
struct Expected {
    ByteVector output;
    std::size_t first_needed = 0;
    std::size_t needed_end = 0;
};

// Entries from 0x60005 become lines; a NUL pair, 0x70000 or the image's end stops; an erased
// block (0xFF from 0x60000 up to 0x70000) gives nothing. Where no checksum holds (as in an image
// of the input's bytes), all of it that is read: the bytes the search for a copy looks at, from
// 0x20000 up to 0xB0000, read once.
Expected model_environment(const ByteVector& image)
{
    Expected expected{{}, 0, 0};
    const std::size_t end = std::min<std::size_t>(image.size(), 0x70000);
    const bool erased =
        image.size() >= 0x70000 && std::all_of(image.begin() + 0x60000, image.begin() + 0x70000,
                                               [](std::uint8_t b) { return b == 0xFF; });
    bool previous_was_nul = false;
    for (std::size_t i = 0x60005; i < end && !erased; ++i) {
        if (image[i] == 0 && previous_was_nul) {
            break;
        }
        expected.output.push_back(image[i] == 0 ? '\n' : image[i]);
        previous_was_nul = image[i] == 0;
    }
    expected.needed_end = image.size() > 0x20000 ? std::min<std::size_t>(image.size(), 0xB0000) : 0;
    return expected;
}

// Everything from 0x70000 on.
Expected model_loader(const ByteVector& image)
{
    Expected expected{{}, 0x70000, image.size()};
    if (image.size() > 0x70000) {
        expected.output.assign(image.begin() + 0x70000, image.end());
    }
    return expected;
}

// From offset 0, below 0x60000, up to and including the 16th 0xFF in a row.
Expected model_boot_loader(const ByteVector& image)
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
    Extracted (*extract)(FileSystem&);
    const char* output_name;
    Expected (*model)(const ByteVector&);
};

constexpr Extraction ENVIRONMENT = {extract_environment, "env_uboot", model_environment};
constexpr Extraction LOADER = {extract_loader, "w-load.bin", model_loader};
constexpr Extraction BOOT_LOADER = {extract_boot_loader, "u-boot.bin", model_boot_loader};

// Where the input's bytes are placed, and the extractions whose region the input reaches there.
struct Anchor {
    std::size_t offset;
    std::vector<Extraction> extractions;
};
const std::array<Anchor, 3> ANCHORS = {
    {{0x5FFF0, {BOOT_LOADER, ENVIRONMENT}}, {0x60005, {ENVIRONMENT}}, {0x6FFF0, {ENVIRONMENT, LOADER}}}};

// A fault chosen by the input: none, a bad block or an end that the image reaches early, both at
// the offset `at`, or a full disk at the write numbered `at` from 1.
struct Fault {
    int kind = 0;
    std::size_t at = 0;
};

void apply(const Fault& fault, MemoryFileSystem& files)
{
    const auto at = static_cast<std::int64_t>(fault.at);
    if (fault.kind == 1) {
        files.entries["spi.bin"].unreadable_from = at;
    } else if (fault.kind == 2) {
        files.entries["spi.bin"].shrinks_to = at;
    } else if (fault.kind == 3) {
        plan_file_fault(FileOperation::Write, static_cast<int>(fault.at % MOST_WRITES) + 1, ENOSPC);
    }
}

// The file an output replaces in every check: it differs from every output but its own bytes, so
// it is kept as <name>.old first, which a full disk can keep from being written too.
const ByteVector EARLIER = bytes_of("earlier");

// Whether the extraction ran into the fault; for a full disk, whether its writes reached the
// planned one: `writes_before` were made before it, and the fault fails one write only.
bool fault_is_hit(const Fault& fault, const Expected& expected, int writes_before)
{
    const bool reads = expected.needed_end > expected.first_needed;
    switch (fault.kind) {
    case 1:
    case 2:
        return reads && fault.at < expected.needed_end;
    case 3: {
        const int planned = static_cast<int>(fault.at % MOST_WRITES) + 1;
        return writes_before < planned && file_operations_seen(FileOperation::Write) >= planned;
    }
    default:
        return false;
    }
}

void check_properties(const ByteVector& image, const std::string& name, const ByteVector& output)
{
    if (name == "u-boot.bin") {
        require(output.size() <= 0x60000, "u-boot.bin exceeds 0x60000 bytes");
        const bool ends_on_run = output.size() >= 16 && std::all_of(output.end() - 16, output.end(),
                                                                    [](std::uint8_t b) { return b == 0xFF; });
        require(ends_on_run || output.size() == std::min<std::size_t>(image.size(), 0x60000),
                "u-boot.bin ends neither on sixteen 0xFF, nor at 0x60000, nor at the image's end");
    } else if (name == "env_uboot") {
        require(std::find(output.begin(), output.end(), 0) == output.end(), "env_uboot holds a NUL");
    } else {
        const std::size_t from = std::min<std::size_t>(image.size(), 0x70000);
        require(output == ByteVector(image.begin() + static_cast<std::ptrdiff_t>(from), image.end()),
                "w-load.bin differs from the image's tail");
    }
}

void check_image(ByteVector image, const std::vector<Extraction>& extractions, const Fault& fault)
{
    MemoryFiles files;
    const ByteVector& held = files.file("spi.bin") = std::move(image);
    apply(fault, files);
    for (const Extraction& extraction : extractions) {
        const Expected expected = extraction.model(held);
        files.file(extraction.output_name) = EARLIER;

        const int writes_before = file_operations_seen(FileOperation::Write);
        const Status status = extraction.extract(files).status;
        const ByteVector& output = files.file(extraction.output_name);

        if (fault_is_hit(fault, expected, writes_before)) {
            require(!status.ok(), "a fault the extraction ran into was not reported");
            require(!status.reason().empty(), "a failure has no reason");
            require(output == EARLIER, "a failed extraction replaced the earlier file");
        } else {
            require(status.ok(), "an extraction failed although no fault was in its way");
            require(output == expected.output, "an output differs from the model");
            check_properties(held, extraction.output_name, output);
        }
    }
}

// The entries of an environment's data up to its first NUL pair, as tessolan reads them.
std::vector<ByteVector> model_base_entries(const ByteVector& data)
{
    std::vector<ByteVector> entries;
    ByteVector entry;
    bool after_nul = false;
    for (const std::uint8_t b : data) {
        if (b != 0) {
            entry.push_back(b);
            after_nul = false;
        } else if (after_nul) {
            return entries;
        } else {
            entries.push_back(entry);
            entry.clear();
            after_nul = true;
        }
    }
    if (!entry.empty()) {
        entries.push_back(entry);
    }
    return entries;
}

bool is_blank(std::uint8_t b) { return b == ' ' || b == '\t'; }

std::vector<ByteVector> split_lines(const ByteVector& text)
{
    std::vector<ByteVector> lines(1);
    for (const std::uint8_t b : text) {
        if (b == '\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back(b);
        }
    }
    if (lines.back().empty()) {
        lines.pop_back();  // the text ends with LF, or is empty
    }
    return lines;
}

ByteVector name_part(const ByteVector& line)
{
    const auto equals = std::find(line.begin(), line.end(), '=');
    return equals == line.end() ? ByteVector{} : ByteVector(line.begin(), equals);
}

// What the packer must make of `text` against spi.bin's `data`: the entries of a packed block,
// or that it must not pack (a line of a value with line feeds edited).
struct ModelText {
    std::vector<ByteVector> entries;
    bool must_fail = false;
};

ModelText model_text(const ByteVector& data, ByteVector text)
{
    std::vector<ByteVector> multi;   // base entries with LF whose first line has a name
    std::vector<ByteVector> single;  // the other base entries
    for (const ByteVector& entry : model_base_entries(data)) {
        const auto lf = std::find(entry.begin(), entry.end(), '\n');
        const auto equals = std::find(entry.begin(), entry.end(), '=');
        (lf != entry.end() && equals < lf && equals != entry.begin() ? multi : single).push_back(entry);
    }
    if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) {
        text.erase(text.begin(), text.begin() + 3);
    }
    std::vector<ByteVector> lines = split_lines(text);
    const std::size_t ended = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    bool windows = ended > 0;
    for (std::size_t i = 0; i < ended; ++i) {
        windows = windows && !lines[i].empty() && lines[i].back() == '\r';
    }
    for (std::size_t i = 0; windows && i < ended; ++i) {
        lines[i].pop_back();
    }

    const auto lines_of = [](const ByteVector& entry) {
        std::vector<ByteVector> split = split_lines(entry);
        if (entry.back() == '\n') {
            split.emplace_back();
        }
        return split;
    };
    ModelText model;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ByteVector& line = lines[i];
        if (std::all_of(line.begin(), line.end(), [](std::uint8_t b) { return is_blank(b) || b == '\r'; })) {
            continue;  // a line an editor shows as empty
        }
        const ByteVector name = name_part(line);
        const auto named = std::find_if(multi.begin(), multi.end(), [&](const ByteVector& entry) {
            return !name.empty() && name == name_part(entry);
        });
        if (named != multi.end()) {
            const std::vector<ByteVector> entry_lines = lines_of(*named);
            if (i + entry_lines.size() <= lines.size() &&
                std::equal(entry_lines.begin(), entry_lines.end(),
                           lines.begin() + static_cast<std::ptrdiff_t>(i))) {
                model.entries.push_back(*named);
                i += entry_lines.size() - 1;
            } else {
                model.must_fail = true;
            }
            continue;
        }
        const bool inner = std::any_of(multi.begin(), multi.end(), [&](const ByteVector& entry) {
            const std::vector<ByteVector> entry_lines = lines_of(entry);
            return std::find(entry_lines.begin() + 1, entry_lines.end(), line) != entry_lines.end();
        });
        const ByteVector after_blanks(std::find_if_not(line.begin(), line.end(), is_blank), line.end());
        const bool comment = !after_blanks.empty() && after_blanks[0] == '#';
        if (inner && std::find(single.begin(), single.end(), line) == single.end()) {
            model.must_fail = true;
        } else if (!comment || std::find(line.begin(), line.end(), '=') != line.end()) {
            model.entries.push_back(line);
        }
    }
    return model;
}

// The variables the board holds after importing `entries`: blanks before a name skipped, "#"
// comments dropped, "name=" or a name alone removing it, an empty name ignored, and each
// backslash dropped with the byte after it kept. Each variable keeps the place where it was
// first set, or set again after a removal.
std::vector<std::pair<ByteVector, ByteVector>> model_variables(const std::vector<ByteVector>& entries)
{
    std::vector<std::pair<ByteVector, ByteVector>> variables;
    for (const ByteVector& entry : entries) {
        const ByteVector line(std::find_if_not(entry.begin(), entry.end(), is_blank), entry.end());
        if (!line.empty() && line[0] == '#') {
            continue;
        }
        const auto equals = std::find(line.begin(), line.end(), '=');
        const ByteVector name(line.begin(), equals);
        ByteVector value;
        for (auto at = equals == line.end() ? equals : equals + 1; at != line.end(); ++at) {
            if (*at == '\\' && at + 1 != line.end()) {
                ++at;
            }
            value.push_back(*at);
        }
        if (name.empty()) {
            continue;
        }
        const auto held = std::find_if(variables.begin(), variables.end(),
                                       [&](const auto& variable) { return variable.first == name; });
        if (value.empty()) {
            if (held != variables.end()) {
                variables.erase(held);
            }
        } else if (held != variables.end()) {
            held->second = value;
        } else {
            variables.emplace_back(name, value);
        }
    }
    return variables;
}

// The base environment the input chooses: its size, and whether its checksum is right.
struct BaseEnvironment {
    std::size_t size = 0x10000;
    bool checksum_right = true;
};

void store_checksum(ByteVector& block, std::size_t header, std::size_t size, bool right = true)
{
    const std::uint32_t checksum = crc32(std::span(block).subspan(header, size - header)) ^ (right ? 0 : 1);
    for (std::size_t i = 0; i < 4; ++i) {
        block[i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    }
}

// An image of erased flash up to the loader image and a little beyond, with `block` at 0x60000.
ByteVector image_around(const ByteVector& block)
{
    ByteVector image(0x80000, 0xFF);
    std::copy(block.begin(), block.end(), image.begin() + 0x60000);
    return image;
}

// The CRC-32 stored at `offset` holds over the data from its header up to `size`.
bool copy_holds_model(const ByteVector& image, std::size_t offset, std::size_t header, std::size_t size)
{
    std::uint32_t stored = 0;
    for (std::size_t i = 4; i-- > 0;) {
        stored = (stored << 8) | image[offset + i];
    }
    return crc32(std::span(image).subspan(offset + header, size - header)) == stored;
}

// The text of the entries of the data from `data` up to `end`: each up to its NUL is a line, and
// a NUL pair or `end` stops.
ByteVector model_text_of(const ByteVector& image, std::size_t data, std::size_t end)
{
    ByteVector text;
    bool after_nul = false;
    for (std::size_t i = data; i < end; ++i) {
        if (image[i] == 0 && after_nul) {
            break;
        }
        text.push_back(image[i] == 0 ? '\n' : image[i]);
        after_nul = image[i] == 0;
    }
    return text;
}

// Any bytes as env_uboot, against a base whose data is the input up to its first NUL pair (or
// empty) in an environment of the chosen size, with bytes that are not the environment after it:
// either fail, or keep the block (the extraction's text, or the base's own entries), or pack
// exactly the model's entries at the size whose checksum holds, keeping the bytes after it.
void check_environment_text(const ByteVector& input, const BaseEnvironment& choice)
{
    ByteVector block(0x10000, 0x5A);
    std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(choice.size), 0);
    block[4] = 0x01;
    ByteVector text = input;
    for (std::size_t i = 1; i < input.size(); ++i) {
        if (input[i] == 0 && input[i - 1] == 0) {
            std::copy(input.begin(),
                      input.begin() + static_cast<std::ptrdiff_t>(std::min(i + 1, choice.size - 5)),
                      block.begin() + 5);
            text.assign(input.begin() + static_cast<std::ptrdiff_t>(i + 1), input.end());
            break;
        }
    }
    store_checksum(block, 5, choice.size, choice.checksum_right);
    const BoardEnvironment board = board_of(image_around(block));
    require(!choice.checksum_right || (board.first && board.size >= static_cast<std::int64_t>(choice.size)),
            "the environment's size was not found from its checksum");
    const auto size = static_cast<std::size_t>(board.size);
    const auto end = block.begin() + board.size;
    const ByteVector data(block.begin() + 5, end);
    const Region region =
        environment_region(board, block, {EntryKind::File, static_cast<std::int64_t>(text.size()), text},
                           parse_environment_text(text, board))
            .region;
    const ModelText model = model_text(data, text);
    const bool same_entries =
        !model.must_fail && model_variables(model.entries) == model_variables(model_base_entries(data));
    if (verdict(region) == Region::Outcome::Kept) {
        const ByteVector cut = board.first ? model_text_of(image_around(block), 0x60005, 0x60000 + size)
                                           : model_environment(image_around(block)).output;
        require(text == cut || same_entries, "a text that changes entries kept the block");
        return;
    }
    if (verdict(region) != Region::Outcome::Packed) {
        return;
    }
    require(!model.must_fail, "an edited value with line feeds was packed");
    require(!same_entries, "the base's own entries were packed anew");
    require(region.bytes.size() == block.size(), "a packed block has the wrong size");
    const BoardEnvironment packed = board_of(image_around(region.bytes));
    require(packed.first && packed.size == board.size,
            "a packed block's checksum does not hold at the size used");
    require(region.bytes[4] == 0x01, "a packed block lost its flag byte");
    require(std::equal(end, block.end(), region.bytes.begin() + board.size),
            "a packed block lost the bytes after its size");
    ByteVector expected(size - 5, 0);
    auto at = expected.begin();
    std::size_t used = 1;
    for (const ByteVector& entry : model.entries) {
        require(!entry.empty(), "the model packs an empty entry");
        at = std::copy(entry.begin(), entry.end(), at) + 1;
        used += entry.size() + 1;
    }
    // Where nobody knows the board's size, the block holds at every multiple of 0x400 from the
    // first that fits the entries: four bytes before each further one are the checksum's.
    const bool any_size = !choice.checksum_right || board.sizes.size() > 1;
    const std::size_t first = any_size ? (used + 5 + 0x3FF) / 0x400 * 0x400 : size;
    for (std::size_t end_of = first + 0x400; end_of <= size; end_of += 0x400) {
        std::copy_n(region.bytes.begin() + static_cast<std::ptrdiff_t>(end_of - 4), 4,
                    expected.begin() + static_cast<std::ptrdiff_t>(end_of - 4 - 5));
    }
    for (std::size_t held = first; held <= size; held += 0x400) {
        require(copy_holds_model(image_around(region.bytes), 0x60000, 5, held),
                "a packed block's checksum does not hold at a size it is made for");
    }
    require(std::equal(expected.begin(), expected.end(), region.bytes.begin() + 5),
            "a packed block's entries differ from the model's");
}

// The copies of a board's environment the input chooses: the format and size, whether the block
// at 0x60000 holds, where a second copy lies, the flags and the padding.
struct BoardChoice {
    bool single = false;
    std::size_t size = 0x2000;
    bool first_broken = false;
    std::optional<std::size_t> second;  // an index into the places a copy of this size may take
    bool second_raw = false;            // its data the input's own, whatever it starts with
    std::uint8_t first_flag = 1;
    std::uint8_t second_flag = 0;
    std::uint8_t padding = 0x00;
};

// A copy: the CRC-32, the flag in the redundant format, `data` (cut to leave room for a closing
// NUL pair), the pair, the padding.
ByteVector copy_of(const ByteVector& data, const BoardChoice& choice, std::uint8_t flag, bool right)
{
    const std::size_t header = choice.single ? 4 : 5;
    ByteVector block(choice.size, choice.padding);
    const std::size_t kept = std::min(data.size(), choice.size - header - 2);
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(kept),
              block.begin() + static_cast<std::ptrdiff_t>(header));
    block[header + kept] = 0;
    block[header + kept + 1] = 0;
    if (!choice.single) {
        block[4] = flag;
    }
    store_checksum(block, header, choice.size, right);
    return block;
}

// Where a second copy of `size` bytes may lie: on a sector, within 0x40000 of the block, clear of it.
std::vector<std::size_t> places_for(std::size_t size)
{
    std::vector<std::size_t> places;
    for (std::size_t offset = 0x20000; offset <= 0xA0000; offset += 0x1000) {
        if (offset + size <= 0x60000 || offset >= 0x60000 + size) {
            places.push_back(offset);
        }
    }
    return places;
}

// Copies made of the input, placed as the input chooses: the cut writes the entries of the copy
// a plain model of the board boots, and the packer builds an edit of them at 0x60000 in the
// board's format, size and padding, active, with the other copy marked obsolete.
void check_board_environment(const ByteVector& input, const BoardChoice& choice)
{
    ByteVector image(0x100000, 0xFF);
    const ByteVector first = copy_of(input, choice, choice.first_flag, !choice.first_broken);
    std::copy(first.begin(), first.end(), image.begin() + 0x60000);
    const std::vector<std::size_t> places = places_for(choice.size);
    std::optional<std::size_t> second;
    if (choice.second && !choice.single) {
        second = places[*choice.second % places.size()];
        ByteVector data = input;
        if (!choice.second_raw) {
            data.insert(data.begin(), {'s', 'e', 'c', 'o', 'n', 'd', '='});  // so that it differs
        }
        const ByteVector copy = copy_of(data, choice, choice.second_flag, true);
        std::copy(copy.begin(), copy.end(), image.begin() + static_cast<std::ptrdiff_t>(*second));
    }
    const std::size_t header = choice.single ? 4 : 5;
    const bool first_valid = !choice.first_broken;
    std::optional<std::size_t> booted = first_valid ? std::optional<std::size_t>(0x60000) : std::nullopt;
    if (second) {
        const int a = choice.first_flag;
        const int b = choice.second_flag;
        const bool newer = (a == 0xFF && b == 0) || (!(a == 0 && b == 0xFF) && b > a);
        if (!first_valid || newer) {
            booted = second;
        }
    }
    const ByteVector expected = booted ? model_text_of(image, *booted + header, *booted + choice.size)
                                       : model_environment(image).output;

    MemoryFiles files;
    files.file("spi.bin") = image;
    require(extract_environment(files).status.ok(), "the cut of a board's environment failed");
    require(files.file("env_uboot") == expected, "env_uboot is not the entries of the copy the board boots");

    if (!booted) {
        return;
    }
    ByteVector text = expected;
    if (!text.empty() && text.back() != '\n') {
        text.push_back('\n');
    }
    const std::string added = "fuzz=edited\n";
    text.insert(text.end(), added.begin(), added.end());
    const BoardEnvironment board = board_of(image);
    const ByteVector block(image.begin() + 0x60000, image.begin() + 0x70000);
    const EnvironmentPacking packing =
        environment_region(board, block, {EntryKind::File, static_cast<std::int64_t>(text.size()), text},
                           parse_environment_text(text, board));
    if (verdict(packing.region) != Region::Outcome::Packed) {
        return;  // the input's own lines may be refused
    }
    const ByteVector& bytes = packing.region.bytes;
    ByteVector packed = image;
    std::copy(bytes.begin(), bytes.end(), packed.begin() + 0x60000);
    require(copy_holds_model(packed, 0x60000, header, choice.size),
            "the new environment does not hold at the board's size");
    require(choice.single ||
                bytes[4] == (second                                                ? 0x01
                             : choice.first_flag == 0 || choice.first_flag == 0xFF ? 0x01
                                                                                   : choice.first_flag),
            "the new environment has the wrong flag");
    constexpr std::array<std::uint8_t, 2> NUL_PAIR = {0x00, 0x00};
    const auto pair = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(header),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(choice.size), NUL_PAIR.begin(),
                                  NUL_PAIR.end());
    require(pair != bytes.begin() + static_cast<std::ptrdiff_t>(choice.size),
            "the new environment has no closing NUL pair");
    // The booted copy's bytes after its first NUL pair, when they are all one value; zeros otherwise.
    const auto data = image.begin() + static_cast<std::ptrdiff_t>(*booted + header);
    const auto copy_end = image.begin() + static_cast<std::ptrdiff_t>(*booted + choice.size);
    auto old_pair = std::search(data, copy_end, NUL_PAIR.begin(), NUL_PAIR.end());
    std::uint8_t padding = 0x00;
    if (old_pair != copy_end && old_pair + 2 != copy_end &&
        std::all_of(old_pair + 2, copy_end, [&](std::uint8_t b) { return b == old_pair[2]; })) {
        padding = old_pair[2];
    }
    require(std::all_of(pair + 2, bytes.begin() + static_cast<std::ptrdiff_t>(choice.size),
                        [&](std::uint8_t b) { return b == padding; }),
            "the new environment is not padded as the board's copy");
    ByteVector after(block.begin() + static_cast<std::ptrdiff_t>(choice.size), block.end());
    const bool marked = second && choice.second_flag != 0;
    require(std::equal(after.begin(), after.end(), bytes.begin() + static_cast<std::ptrdiff_t>(choice.size)),
            "the block's bytes after the environment changed");
    const auto replaced = replaced_copy(board);
    require(marked ? replaced && replaced->offset == static_cast<std::int64_t>(*second) : !replaced,
            "the other copy is not to be marked obsolete");
}

// The boot loader part the input chooses: its length, and where one of its bytes is edited.
struct BootLoaderPart {
    std::size_t length = 0;
    std::optional<std::size_t> edited_at;
};

// A boot loader part over a base made of the input, as the packer's pass writes the region: kept
// only for a part equal to the base's start, refused only when empty, and otherwise the part then
// the base's own bytes.
void check_boot_loader_region(const ByteVector& input, const BootLoaderPart& choice)
{
    ByteVector base(0x60000, 0xFF);
    for (std::size_t i = 0; i < input.size() && i < base.size(); ++i) {
        base[(i * 0x1001) % base.size()] = input[i];
    }
    ByteVector part(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(choice.length));
    if (!part.empty() && choice.edited_at) {
        part[*choice.edited_at % part.size()] ^= 0x01;
    }
    // spi.bin is the boot loader's region, then an erased environment block, where no checksum holds.
    ByteVector image = base;
    image.resize(0x70000, 0xFF);
    MemoryFiles files;
    files.file("spi.bin") = image;
    files.file("u-boot.bin") = part;
    const Packed packed = pack_image(files, PackMode::Write);
    if (!packed.created) {
        require(part.empty(), "a boot loader part that fits was refused");
        return;
    }
    const ByteVector& written = files.file("spi-new.bin");
    require(written.size() == image.size(), "spi-new.bin is not as long as spi.bin");
    if (std::ranges::find(packed.report, std::string(" u-boot.bin unchanged")) != packed.report.end()) {
        require(std::equal(part.begin(), part.end(), base.begin()),
                "an edited boot loader was taken as unchanged");
        require(written == image, "an unchanged boot loader region is not spi.bin's");
        return;
    }
    require(std::equal(part.begin(), part.end(), written.begin()),
            "a packed boot loader region lost its part");
    require(std::equal(base.begin() + static_cast<std::ptrdiff_t>(part.size()), base.end(),
                       written.begin() + static_cast<std::ptrdiff_t>(part.size())),
            "a packed boot loader region lost spi.bin's bytes after its part");
    require(std::equal(image.begin() + 0x60000, image.end(), written.begin() + 0x60000),
            "a packed boot loader changed the image past its region");
}

}  // namespace
}  // namespace tessolan::testing

// The fault, the boot loader part and the base environment are chosen by the input's last
// bytes (FuzzedDataProvider takes numbers from the end), so the front, taken as the image,
// stays as a seed lays it out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tessolan::testing;
    using tessolan::ByteVector;
    FuzzedDataProvider choices(data, size);
    const int fault_kind = choices.ConsumeIntegralInRange(0, 3);
    const auto fault_at = choices.ConsumeIntegral<std::uint32_t>();
    BootLoaderPart part{choices.ConsumeIntegralInRange<std::size_t>(0, 0x60000), std::nullopt};
    if (choices.ConsumeBool()) {
        part.edited_at = choices.ConsumeIntegral<std::uint32_t>();
    }
    const BaseEnvironment environment{0x400 * choices.ConsumeIntegralInRange<std::size_t>(1, 0x40),
                                      choices.ConsumeBool()};
    BoardChoice board;
    board.single = choices.ConsumeIntegralInRange(0, 7) == 0;
    board.size = 0x400 * choices.ConsumeIntegralInRange<std::size_t>(1, 0x40);
    board.first_broken = choices.ConsumeIntegralInRange(0, 3) == 0;
    if (choices.ConsumeBool()) {
        board.second = choices.ConsumeIntegral<std::uint8_t>();
        board.second_raw = choices.ConsumeIntegralInRange(0, 3) == 0;
    }
    board.first_flag = choices.ConsumeIntegral<std::uint8_t>();
    board.second_flag = choices.ConsumeIntegral<std::uint8_t>();
    board.padding = choices.ConsumeBool() ? 0xFF : 0x00;
    const ByteVector input = choices.ConsumeRemainingBytes<std::uint8_t>();

    check_image(input, {ENVIRONMENT, LOADER, BOOT_LOADER}, {fault_kind, fault_at % (input.size() + 1)});
    check_environment_text(input, environment);
    check_board_environment(input, board);
    check_boot_loader_region(input, part);

    if (input.empty()) {
        return 0;
    }
    // The first byte fills the image up to the anchor; the rest is placed there.
    for (const Anchor& anchor : ANCHORS) {
        ByteVector image(anchor.offset, input[0]);
        image.insert(image.end(), input.begin() + 1, input.end());
        const std::size_t at = anchor.offset - 0x20 + fault_at % (input.size() + 0x40);
        check_image(std::move(image), anchor.extractions, {fault_kind, at});
    }
    return 0;
}
