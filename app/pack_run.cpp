#include "pack_run.hpp"

#include "banner.hpp"
#include "extract/boot_loader.hpp"
#include "extract/loader.hpp"
#include "pack/boot_loader_region.hpp"
#include "pack/environment_region.hpp"
#include "pack/loader_region.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace tessolan {

namespace {

constexpr std::string_view ALL_DONE = "all done, press any key to quit";
constexpr std::string_view NOT_DONE = "spi-new.bin was not created, press any key to quit";

Region unreadable(std::string_view name, const Status& status)
{
    return {Region::Outcome::Failed, {part_line(name, " not packed: ") + status.reason()}, {}};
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

// Reads the part `name` whole when it is a file of at most `room` bytes; an unreadable part is
// a failed region, given in `failure`.
Part read_part(FileSystem& files, std::string_view name, std::int64_t room, Status& failure)
{
    const EntryKind kind = files.entry_kind(name);
    if (kind != EntryKind::File) {
        return {kind, 0, {}};
    }
    ImageReader reader(files, name, 0);
    Part part{kind, reader.length(), {}};
    if (reader.status().ok() && part.length <= room) {
        part.bytes = read_up_to(reader, part.length);
    }
    reader.close();
    failure = reader.status();
    return part;
}

Region boot_loader(FileSystem& files, std::span<const std::uint8_t> head)
{
    Status failure;
    const Part part = read_part(files, BOOT_LOADER_OUTPUT_NAME, BOOT_LOADER_LIMIT, failure);
    return failure.ok() ? boot_loader_region(head.first(BOOT_LOADER_LIMIT), part)
                        : unreadable(BOOT_LOADER_OUTPUT_NAME, failure);
}

Region environment(FileSystem& files, std::span<const std::uint8_t> head)
{
    Status failure;
    const Part part = read_part(files, ENV_OUTPUT_NAME, ENV_TEXT_LIMIT, failure);
    return failure.ok() ? environment_region(head.subspan(ENV_BLOCK_OFFSET, ENV_BLOCK_SIZE), part)
                        : unreadable(ENV_OUTPUT_NAME, failure);
}

// The offset just past the last byte that is not erased from the reader's position on, or that
// position when there is none.
std::int64_t end_of_data(ImageReader& reader)
{
    std::int64_t end = reader.image_position();
    while (!reader.at_image_end()) {
        if (reader.read_image_byte() != ERASED_BYTE) {
            end = reader.image_position();
        }
    }
    return end;
}

// The loader image is not held in memory: w-load.bin is compared with spi.bin's tail as both
// are read, and only when it is as long as that tail; a shorter part has spi.bin's bytes after
// it looked through for data.
Region loader(FileSystem& files, std::int64_t room, std::int64_t& part_length)
{
    const EntryKind kind = files.entry_kind(LOADER_OUTPUT_NAME);
    if (kind != EntryKind::File) {
        return loader_region(room, {kind, 0, {}}, false, LOADER_OFFSET);
    }
    ImageReader part(files, LOADER_OUTPUT_NAME, 0);
    part_length = part.length();
    bool unchanged = false;
    std::int64_t data_end = LOADER_OFFSET + part_length;
    if (part.status().ok() && part_length == room) {
        ImageReader region(files, LOADER_OFFSET);
        unchanged = part.same_to_the_end(region);
        region.close();
        if (!region.status().ok()) {
            return unreadable(LOADER_OUTPUT_NAME, region.status());
        }
    } else if (part.status().ok() && part_length < room) {
        ImageReader tail(files, data_end);
        data_end = end_of_data(tail);
        tail.close();
        if (!tail.status().ok()) {
            return unreadable(LOADER_OUTPUT_NAME, tail.status());
        }
    }
    part.close();
    if (!part.status().ok()) {
        return unreadable(LOADER_OUTPUT_NAME, part.status());
    }
    return loader_region(room, {kind, part_length, {}}, unchanged, data_end);
}

// spi-new.bin: each region as made, or as it is in spi.bin.
Status write_packed_image(FileSystem& files, std::span<const std::uint8_t> head, const std::array<Region, 3>& regions,
                          std::int64_t loader_length)
{
    const auto& [boot, env, load] = regions;
    auto output = open_output(files, PACKED_IMAGE_NAME);
    output.write_bytes(boot.outcome == Region::Outcome::Packed ? std::span(boot.bytes) : head.first(BOOT_LOADER_LIMIT));
    output.write_bytes(env.outcome == Region::Outcome::Packed ? std::span(env.bytes)
                                                              : head.subspan(ENV_BLOCK_OFFSET, ENV_BLOCK_SIZE));
    if (load.outcome != Region::Outcome::Packed) {
        auto tail = open_image(files, LOADER_OFFSET);
        tail.copy_to_end(output);
        return close_all(tail, output);
    }
    ImageReader part(files, LOADER_OUTPUT_NAME, 0);
    if (part.length() != loader_length && part.status().ok()) {
        output.discard();
        return Status::failure("cannot read w-load.bin: it changed during the run");
    }
    part.copy_to_end(output);
    // The rest of the region keeps spi.bin's own bytes.
    auto tail = open_image(files, LOADER_OFFSET + loader_length);
    tail.copy_to_end(output);
    tail.close();
    if (!tail.status().ok()) {
        output.discard();
        return tail.status();
    }
    return close_all(part, output);
}

}  // namespace

int pack_run(FileSystem& files, Console& console)
{
    for (const auto& line : pack_banner_lines()) {
        console.print_line(line);
    }
    const auto finish = [&](bool created) {
        console.print_line(created ? ALL_DONE : NOT_DONE);
        console.wait_for_key();
        return created ? 0 : 1;
    };
    if (!files.file_present(IMAGE_NAME)) {
        console.print_line("cannot find the spi.bin input file");
        return finish(false);
    }
    const std::string not_created = part_line(PACKED_IMAGE_NAME, " not created: ");

    // Everything before the loader image is small enough to hold: the regions are made from it.
    ByteVector head;
    std::int64_t image_length = 0;
    {
        auto image = open_image(files, 0);
        head = read_up_to(image, LOADER_OFFSET);
        image.close();
        image_length = image.length();
        if (!image.status().ok()) {
            console.print_line(not_created + image.status().reason());
            return finish(false);
        }
        if (image_length < LOADER_OFFSET) {
            console.print_line(not_created + "spi.bin holds " + hex(static_cast<std::uint64_t>(image_length)) +
                               " bytes, fewer than the " + hex(LOADER_OFFSET) + " before its loader image");
            return finish(false);
        }
    }
    const std::int64_t room = image_length - LOADER_OFFSET;

    std::int64_t loader_length = 0;
    const std::array<Region, 3> regions = {boot_loader(files, head), environment(files, head),
                                           loader(files, room, loader_length)};
    const std::array<std::string_view, 3> names = {BOOT_LOADER_OUTPUT_NAME, ENV_OUTPUT_NAME, LOADER_OUTPUT_NAME};
    std::string failed_parts;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        for (const auto& line : regions[i].report) {
            console.print_line(line);
        }
        if (regions[i].outcome == Region::Outcome::Failed) {
            failed_parts += (failed_parts.empty() ? "" : ", ") + std::string(names[i]);
        }
    }
    console.print_line(environment_checksum_matches(std::span(head).subspan(ENV_BLOCK_OFFSET, ENV_BLOCK_SIZE))
                           ? " spi.bin environment checksum matches"
                           : " spi.bin environment checksum does not match (the board starts with its built-in "
                             "environment)");
    if (!failed_parts.empty()) {
        console.print_line(not_created + failed_parts + " not packed");
        return finish(false);
    }
    const Status written = write_packed_image(files, head, regions, loader_length);
    console.print_line(written.ok() ? part_line(PACKED_IMAGE_NAME, " created") : not_created + written.reason());
    return finish(written.ok());
}

}  // namespace tessolan
