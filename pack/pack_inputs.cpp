#include "pack_inputs.hpp"

#include "environment_region.hpp"

#include "board/file_names.hpp"
#include "board/report.hpp"
#include "files/bytes_input.hpp"
#include "files/earlier_file.hpp"

#include <algorithm>
#include <functional>

namespace tessolan {

namespace {

// The part as an input, opened when it must be read; null where it cannot be.
using PartOpener = std::function<std::unique_ptr<InputSource>()>;

// Whether <name>.old stands beside the part of `length` bytes and holds other bytes than it, as
// the keep of an earlier file decides it: a read that fails says they differ. A .old that cannot
// be opened, or a link at its name, says nothing.
bool other_old_beside(FileSystem& files, std::string_view name, std::int64_t length, const PartOpener& part)
{
    const auto opened = files.open_earlier(std::string(name) + std::string(EARLIER_SUFFIX));
    if (!opened.handle) {
        return false;
    }
    if (opened.handle->length() != length) {
        return true;
    }
    const auto source = part();
    return source == nullptr || !same_bytes(*opened.handle, *source);
}

// spi.bin's bytes up to COPY_SEARCH_END, the reader left open past them.
Status read_front(FileSystem& files, PackInputs& inputs)
{
    inputs.image = std::make_unique<InputReader>(files, IMAGE_NAME, 0);
    inputs.length = inputs.image->length();
    ByteVector& front = inputs.front;
    front.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(inputs.length, 0, COPY_SEARCH_END)));
    while (front.size() < front.capacity()) {
        const auto block = inputs.image->read_block(front.capacity() - front.size());
        if (block.empty()) {
            break;
        }
        front.insert(front.end(), block.begin(), block.end());
    }
    if (!inputs.image->status().ok()) {
        return inputs.image->status();
    }
    if (inputs.length < LOADER_OFFSET) {
        return Status::failure("spi.bin holds " + hex(inputs.length) + " bytes, fewer than the " +
                               hex(LOADER_OFFSET) + " before its loader image");
    }
    return {};
}

// env_uboot's text, read whole up to ENV_TEXT_LIMIT and parsed against the entries of `board`.
void read_text(FileSystem& files, PartInput& input, const BoardEnvironment& board, ParsedText& parsed)
{
    if (input.part.kind != EntryKind::File) {
        return;
    }
    InputReader reader(files, input.name, 0);
    input.part.length = reader.length();
    if (reader.status().ok() && input.part.length <= ENV_TEXT_LIMIT) {
        input.part.bytes.resize(static_cast<std::size_t>(input.part.length));
        input.part.bytes.resize(reader.read_at(0, input.part.bytes));
    }
    reader.close();
    input.status = reader.status();
    const ByteVector& text = input.part.bytes;
    if (input.status.ok() && input.part.length <= ENV_TEXT_LIMIT) {
        parsed = parse_environment_text(text, board);
    }
    input.other_old = input.status.ok() && other_old_beside(files, input.name, input.part.length, [&text] {
                          return std::make_unique<BytesInput>(std::span(text));
                      });
}

// A binary part: its length, and its bytes in the front where its region has room for it.
void read_binary(FileSystem& files, PartInput& input, std::int64_t front_end)
{
    if (input.part.kind != EntryKind::File) {
        return;
    }
    auto part = std::make_unique<InputReader>(files, input.name, 0);
    input.part.length = part->length();
    const std::int64_t length = input.part.length;
    if (part->status().ok() && length <= input.room) {
        const std::int64_t in_front = std::clamp<std::int64_t>(front_end - input.start, 0, length);
        input.part.bytes.reserve(static_cast<std::size_t>(in_front));
        while (static_cast<std::int64_t>(input.part.bytes.size()) < in_front) {
            const auto block = part->read_block(static_cast<std::size_t>(in_front) - input.part.bytes.size());
            if (block.empty()) {
                break;
            }
            input.part.bytes.insert(input.part.bytes.end(), block.begin(), block.end());
        }
    }
    if (part->status().ok() && part->position() < length && length <= input.room) {
        input.rest = std::move(part);
    } else {
        part->close();
        input.status = part->status();
    }
    if (!input.status.ok()) {
        return;
    }
    input.other_old =
        other_old_beside(files, input.name, length, [&] { return files.open_input(input.name).handle; });
}

}  // namespace

Status read_pack_inputs(FileSystem& files, PackInputs& inputs)
{
    inputs.earlier_output = files.entry_kind(PACKED_IMAGE_NAME) == EntryKind::File;
    inputs.read = read_image(files);
    if (!inputs.read.status.ok()) {
        return inputs.read.status;
    }
    Status image = read_front(files, inputs);
    if (!image.ok()) {
        return image;
    }
    inputs.table.emplace(search_range(inputs.front));
    inputs.board = find_environment(search_range(inputs.front), *inputs.table);
    inputs.parts = {PartInput{BOOT_LOADER_OUTPUT_NAME, 0, BOOT_LOADER_LIMIT},
                    PartInput{ENV_OUTPUT_NAME, ENV_BLOCK_OFFSET, ENV_BLOCK_SIZE},
                    PartInput{LOADER_OUTPUT_NAME, LOADER_OFFSET, inputs.length - LOADER_OFFSET}};
    // env_uboot first, then the binary parts in the image's order.
    for (const PartIndex index : {ENVIRONMENT_PART, BOOT_LOADER_PART, LOADER_PART}) {
        PartInput& input = inputs.parts[index];
        input.part.kind = files.entry_kind(input.name);
        if (index == ENVIRONMENT_PART) {
            read_text(files, input, inputs.board, inputs.parsed);
        } else {
            read_binary(files, input, static_cast<std::int64_t>(inputs.front.size()));
        }
    }
    return {};
}

}  // namespace tessolan
