#include "image_read.hpp"

#include "board/file_names.hpp"
#include "board/report.hpp"
#include "files/file_access.hpp"

#include <algorithm>
#include <bit>

namespace tessolan {

namespace {

// The smallest chip a read that repeats itself is taken for.
constexpr std::int64_t SMALLEST_WRAPPED_CHIP = 0x80000;

bool power_of_two(std::int64_t length) noexcept { return length > 0 && (length & (length - 1)) == 0; }

// The value every byte of the image holds, read up to the first byte that shows there is none.
std::optional<std::uint8_t> blank_value(InputReader& image)
{
    ByteVector block(FILE_BUFFER_SIZE);
    bool erased = true;
    bool zeros = true;
    for (std::int64_t at = 0; at < image.length();) {
        const std::size_t count = image.read_at(at, block);
        if (count == 0) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < count; ++i) {
            erased = erased && block[i] == ERASED_BYTE;
            zeros = zeros && block[i] == 0x00;
            if (!erased && !zeros) {
                return std::nullopt;
            }
        }
        at += static_cast<std::int64_t>(count);
    }
    if (image.length() == 0) {
        return std::nullopt;
    }
    return erased ? ERASED_BYTE : std::uint8_t{0x00};
}

// Whether the image's first `size` bytes are one half repeated, read up to the first difference.
bool halves_match(InputReader& image, std::int64_t size)
{
    const std::int64_t half = size / 2;
    ByteVector first(FILE_BUFFER_SIZE);
    ByteVector second(FILE_BUFFER_SIZE);
    for (std::int64_t at = 0; at < half;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(half - at, FILE_BUFFER_SIZE));
        const auto a = std::span(first).first(wanted);
        const auto b = std::span(second).first(wanted);
        if (image.read_at(at, a) != wanted || image.read_at(half + at, b) != wanted ||
            !std::ranges::equal(a, b)) {
            return false;
        }
        at += static_cast<std::int64_t>(wanted);
    }
    return true;
}

// The size the image repeats, where it is a chip's size read as several times as much.
std::optional<std::int64_t> repeated_size(InputReader& image)
{
    std::int64_t size = image.length();
    if (!power_of_two(size)) {
        return std::nullopt;
    }
    while (size / 2 >= SMALLEST_WRAPPED_CHIP && halves_match(image, size)) {
        size /= 2;
    }
    return size < image.length() ? std::optional(size) : std::nullopt;
}

// The further read `name` against spi.bin, byte for byte over what both hold.
FurtherRead compared(FileSystem& files, std::string_view name, InputReader& image)
{
    FurtherRead further{name, files.entry_kind(name), {}, 0, {}};
    if (further.kind != EntryKind::File) {
        return further;
    }
    InputReader other(files, name, 0);
    further.length = other.length();
    const std::int64_t common = std::min(further.length, image.length());
    ByteVector ours(FILE_BUFFER_SIZE);
    ByteVector theirs(FILE_BUFFER_SIZE);
    for (std::int64_t at = 0; at < common && other.status().ok();) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(common - at, FILE_BUFFER_SIZE));
        const std::size_t count = std::min(image.read_at(at, std::span(ours).first(wanted)),
                                           other.read_at(at, std::span(theirs).first(wanted)));
        if (count == 0) {
            break;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (ours[i] != theirs[i]) {
                further.differing.add(at + static_cast<std::int64_t>(i));
            }
        }
        at += static_cast<std::int64_t>(count);
    }
    other.close();
    further.status = other.status();
    return further;
}

}  // namespace

const FurtherRead* ImageRead::contradicting() const noexcept
{
    if (!status.ok()) {
        return nullptr;
    }
    const auto found =
        std::ranges::find_if(further, [this](const FurtherRead& each) { return each.contradicts(length); });
    return found == further.end() ? nullptr : &*found;
}

ImageRead read_image(FileSystem& files)
{
    ImageRead read;
    InputReader image(files, IMAGE_NAME, 0);
    read.length = image.length();
    if (!image.status().ok()) {
        read.status = image.status();
        return read;
    }
    read.blank = blank_value(image);
    if (!read.blank) {
        read.wrapped_to = repeated_size(image);
    }
    for (const std::string_view name : FURTHER_READ_NAMES) {
        if (files.entry_kind(name) != EntryKind::Absent) {
            read.further.push_back(compared(files, name, image));
        }
    }
    image.close();
    read.status = image.status();
    return read;
}

std::vector<std::string> image_read_lines(const ImageRead& read)
{
    if (!read.status.ok()) {
        return {};  // what was read of spi.bin is not its bytes
    }
    std::vector<std::string> lines;
    const std::string note = part_line(IMAGE_NAME, ": ");
    if (read.length == 0) {
        lines.push_back(part_line(IMAGE_NAME, " is empty: nothing was read from a chip"));
    } else if (!power_of_two(read.length)) {
        const auto below = std::bit_floor(static_cast<std::uint64_t>(read.length));
        lines.push_back(note + hex(static_cast<std::uint64_t>(read.length)) +
                        " bytes is no chip's size (between " + hex(below) + " and " + hex(2 * below) +
                        "): a read cut short, or one with bytes added");
    }
    if (read.blank) {
        lines.push_back(note + (*read.blank == ERASED_BYTE
                                    ? "every byte is 0xFF (an erased chip, or no chip answered)"
                                    : "every byte is 0x00 (often a line held low)"));
    }
    if (read.wrapped_to) {
        const std::string size = hex(static_cast<std::uint64_t>(*read.wrapped_to));
        lines.push_back(
            note + "the same " + size + " bytes " + std::to_string(read.length / *read.wrapped_to) +
            " times over: the read wrapped round, and the chip probably holds " + size + " bytes");
    }
    for (const FurtherRead& further : read.further) {
        const std::string name(further.name);
        const std::string another = note + name + ", another read of the chip, ";
        if (further.kind != EntryKind::File) {
            lines.push_back(note + name + " " + std::string(what_it_is(further.kind)) +
                            "; it is not compared");
        } else if (!further.status.ok()) {
            lines.push_back(std::string(note)
                                .append(further.status.reason())
                                .append("; ")
                                .append(name)
                                .append(" is not compared"));
        } else if (further.length != read.length) {
            lines.push_back(another + "holds " + hex(static_cast<std::uint64_t>(further.length)) +
                            " bytes, not " + hex(static_cast<std::uint64_t>(read.length)));
        } else if (const Differing& differing = further.differing; differing.count > 0) {
            lines.push_back(std::string(another)
                                .append("differs in ")
                                .append(counted(differing))
                                .append(", in ")
                                .append(regions_listed(differing)));
        } else {
            lines.push_back(std::string(note)
                                .append("confirmed by ")
                                .append(name)
                                .append(", another read of the chip with the same bytes"));
        }
    }
    return lines;
}

std::string contradicted_reason(const FurtherRead& further)
{
    return std::string(further.name) +
           ", another read of the chip, differs from spi.bin; read the chip again";
}

}  // namespace tessolan
