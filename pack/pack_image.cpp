#include "pack_image.hpp"

#include "boot_loader_region.hpp"
#include "environment_region.hpp"
#include "loader_region.hpp"

#include "extract/boot_loader.hpp"
#include "extract/loader.hpp"
#include "files/file_access.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace tessolan {

namespace {

Region unreadable(std::string_view name, const Status& status)
{
    return {Region::Outcome::Failed, {part_line(name, " not packed: ").append(status.reason())}, {}};
}

// The bytes from the reader's position up to `end` or its end, whichever comes first.
ByteVector read_up_to(ImageReader& reader, std::int64_t end)
{
    ByteVector bytes;
    bytes.reserve(static_cast<std::size_t>(std::min(end, reader.length())));
    while (!reader.at_image_end() && reader.image_position() < end) {
        bytes.push_back(reader.read_image_byte());
    }
    return bytes;
}

bool failed(const Region& region) { return region.outcome == Region::Outcome::Failed; }

// The pass writes what it reads only when an image is being written.
void pass_on(OutputWriter* output, std::span<const std::uint8_t> block)
{
    if (output != nullptr) {
        output->write_bytes(block);
    }
}

// w-load.bin as long as spi.bin's tail: written out as it is read, and compared with that tail
// on the way to tell an unchanged part.
Region loader_filling_its_region(FileSystem& files, ImageReader& part, std::int64_t room, OutputWriter* output)
{
    ImageReader tail(files, LOADER_OFFSET);
    bool same = true;
    for (auto block = part.read_block(FILE_BUFFER_SIZE); !block.empty(); block = part.read_block(FILE_BUFFER_SIZE)) {
        pass_on(output, block);
        for (std::size_t compared = 0; same && compared < block.size();) {
            const auto under = tail.read_block(block.size() - compared);
            same = !under.empty() && std::ranges::equal(under, block.subspan(compared, under.size()));
            compared += under.size();
        }
    }
    part.close();
    tail.close();
    for (const ImageReader* reader : {&part, &tail}) {
        if (!reader->status().ok()) {
            return unreadable(LOADER_OUTPUT_NAME, reader->status());
        }
    }
    return loader_region(room, {EntryKind::File, room, {}}, same, LOADER_OFFSET + room);
}

// A shorter w-load.bin: written out, then spi.bin's bytes after it, looked through on the way
// for data that is kept.
Region loader_over_its_region(FileSystem& files, ImageReader& part, std::int64_t room, OutputWriter* output)
{
    const std::int64_t length = part.length();
    for (auto block = part.read_block(FILE_BUFFER_SIZE); !block.empty(); block = part.read_block(FILE_BUFFER_SIZE)) {
        pass_on(output, block);
    }
    part.close();
    if (!part.status().ok()) {
        return unreadable(LOADER_OUTPUT_NAME, part.status());
    }
    ImageReader rest(files, LOADER_OFFSET + length);
    std::int64_t data_end = LOADER_OFFSET + length;
    for (auto block = rest.read_block(FILE_BUFFER_SIZE); !block.empty(); block = rest.read_block(FILE_BUFFER_SIZE)) {
        pass_on(output, block);
        const auto last = std::find_if(block.rbegin(), block.rend(), [](std::uint8_t b) { return b != ERASED_BYTE; });
        if (last != block.rend()) {
            data_end = rest.image_position() - (last - block.rbegin());
        }
    }
    rest.close();
    if (!rest.status().ok()) {
        return unreadable(LOADER_OUTPUT_NAME, rest.status());
    }
    return loader_region(room, {EntryKind::File, length, {}}, false, data_end);
}

// The loader's region from w-load.bin, written into `output` (null when no image is written):
// the part over the region's start and spi.bin's bytes after it, or spi.bin's tail as it is.
Region pack_loader(FileSystem& files, std::int64_t room, OutputWriter* output)
{
    const EntryKind kind = files.entry_kind(LOADER_OUTPUT_NAME);
    if (kind == EntryKind::File) {
        ImageReader part(files, LOADER_OUTPUT_NAME, 0);
        const std::int64_t length = part.length();
        if (part.status().ok() && length == room && room > 0) {
            return loader_filling_its_region(files, part, room, output);
        }
        if (part.status().ok() && length > 0 && length < room) {
            return loader_over_its_region(files, part, room, output);
        }
        part.close();
        if (!part.status().ok()) {
            return unreadable(LOADER_OUTPUT_NAME, part.status());
        }
        if (length > 0 || room > 0) {
            return loader_region(room, {kind, length, {}}, false, LOADER_OFFSET + length);
        }
    }
    Region kept = loader_region(room, {kind, 0, {}}, kind == EntryKind::File, LOADER_OFFSET);
    if (output != nullptr && !failed(kept)) {
        ImageReader tail(files, LOADER_OFFSET);
        tail.copy_to_end(*output);
        tail.close();
        if (!tail.status().ok()) {
            output->fail(tail.status());
        }
    }
    return kept;
}

}  // namespace

BaseRead read_base(FileSystem& files)
{
    ImageReader image(files, IMAGE_NAME, 0);
    BaseRead read{{read_up_to(image, LOADER_OFFSET), image.length()}, {}};
    image.close();
    read.status = image.status();
    if (read.status.ok() && read.base.length < LOADER_OFFSET) {
        read.status = Status::failure("spi.bin holds " + hex(static_cast<std::uint64_t>(read.base.length)) +
                                      " bytes, fewer than the " + hex(LOADER_OFFSET) + " before its loader image");
    }
    return read;
}

PartRead read_part(FileSystem& files, std::string_view name, std::int64_t room)
{
    const EntryKind kind = files.entry_kind(name);
    if (kind != EntryKind::File) {
        return {{kind, 0, {}}, {}};
    }
    ImageReader reader(files, name, 0);
    PartRead read{{kind, reader.length(), {}}, {}};
    if (reader.status().ok() && read.part.length <= room) {
        read.part.bytes = read_up_to(reader, read.part.length);
    }
    reader.close();
    read.status = reader.status();
    return read;
}

Region pack_boot_loader(FileSystem& files, const Base& base)
{
    const auto [part, status] = read_part(files, BOOT_LOADER_OUTPUT_NAME, BOOT_LOADER_LIMIT);
    return status.ok() ? boot_loader_region(std::span(base.head).first(BOOT_LOADER_LIMIT), part)
                       : unreadable(BOOT_LOADER_OUTPUT_NAME, status);
}

Region pack_environment(FileSystem& files, const Base& base, EnvironmentSize size)
{
    const auto [part, status] = read_part(files, ENV_OUTPUT_NAME, ENV_TEXT_LIMIT);
    return status.ok() ? environment_region(base.environment_block(), size, part) : unreadable(ENV_OUTPUT_NAME, status);
}

PackedImage write_packed_image(FileSystem& files, const Base& base, const Region& boot_loader,
                               const Region& environment)
{
    const std::int64_t room = base.length - LOADER_OFFSET;
    if (failed(boot_loader) || failed(environment)) {
        return {pack_loader(files, room, nullptr), Status::failure("a region failed")};
    }
    const std::span head(base.head);
    OutputWriter output(files, PACKED_IMAGE_NAME);
    output.write_bytes(boot_loader.outcome == Region::Outcome::Packed ? std::span(boot_loader.bytes)
                                                                      : head.first(BOOT_LOADER_LIMIT));
    output.write_bytes(environment.outcome == Region::Outcome::Packed ? std::span(environment.bytes)
                                                                      : base.environment_block());
    PackedImage packed{pack_loader(files, room, &output), {}};
    if (failed(packed.loader)) {
        output.discard();
        packed.written = Status::failure("a region failed");
        return packed;
    }
    packed.written = output.close();
    return packed;
}

}  // namespace tessolan
