#include "pack_image.hpp"

#include "boot_loader_region.hpp"
#include "environment_region.hpp"
#include "loader_region.hpp"

#include "board/file_names.hpp"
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

ReadAt read_at_of(ImageReader& reader)
{
    return [&reader](std::int64_t offset, std::span<std::uint8_t> into) { return reader.read_at(offset, into); };
}

bool failed(const Region& region) { return region.outcome == Region::Outcome::Failed; }

// The part `name` as it stands: what is at its name, its length, and its bytes when it is a file
// of at most `room` bytes (a longer one is not read).
struct PartRead {
    Part part;
    Status status;  // a failure when the file cannot be read
};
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

// spi-new.bin as it is written, block after block: the flag byte of an old environment copy is
// set to obsolete on the way, and the bytes before COPY_SEARCH_END are kept, for the check that
// reads the new image back. Without an output nothing is written or kept.
class NewImage {
public:
    explicit NewImage(OutputWriter* output) : output_(output) {}

    bool writing() const noexcept { return output_ != nullptr; }
    void set_obsolete_at(std::int64_t offset) { obsolete_at_ = offset; }
    void write(std::span<const std::uint8_t> bytes)
    {
        if (output_ == nullptr) {
            return;
        }
        const std::int64_t offset = written_;
        written_ += static_cast<std::int64_t>(bytes.size());
        const auto kept = static_cast<std::size_t>(std::clamp<std::int64_t>(COPY_SEARCH_END - offset, 0,
                                                                            static_cast<std::int64_t>(bytes.size())));
        front_.insert(front_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
        if (!obsolete_at_ || *obsolete_at_ < offset || *obsolete_at_ >= written_) {
            output_->write_bytes(bytes);
            return;
        }
        const auto at = static_cast<std::size_t>(*obsolete_at_ - offset);
        const std::uint8_t obsolete = OBSOLETE_FLAG;
        output_->write_bytes(bytes.first(at));
        output_->write_bytes(std::span(&obsolete, 1));
        output_->write_bytes(bytes.subspan(at + 1));
        if (*obsolete_at_ < static_cast<std::int64_t>(front_.size())) {
            front_[static_cast<std::size_t>(*obsolete_at_)] = obsolete;
        }
    }
    // Writes what `reader` holds from its position on: through write() up to COPY_SEARCH_END, then
    // copied as a whole (inside the kernel, where the host can).
    void write_rest_of(ImageReader& reader)
    {
        if (output_ == nullptr) {
            return;
        }
        while (written_ < COPY_SEARCH_END) {
            const auto block = reader.read_block(static_cast<std::size_t>(COPY_SEARCH_END - written_));
            if (block.empty()) {
                return;
            }
            write(block);
        }
        reader.copy_to_end(*output_);
    }
    // The image's first bytes as written, up to COPY_SEARCH_END or its end.
    const ByteVector& front() const noexcept { return front_; }

private:
    OutputWriter* output_;
    std::optional<std::int64_t> obsolete_at_;
    std::int64_t written_ = 0;
    ByteVector front_;
};

// w-load.bin as long as spi.bin's tail, read through beside it: whether the two are the same.
// Nothing when either cannot be read, with that failure.
struct Compared {
    bool same = false;
    std::optional<Region> failure;
};
Compared compare_with_tail(FileSystem& files, ImageReader& part, NewImage* image)
{
    ImageReader tail(files, IMAGE_NAME, LOADER_OFFSET);
    bool same = true;
    for (auto block = part.read_block(FILE_BUFFER_SIZE); !block.empty(); block = part.read_block(FILE_BUFFER_SIZE)) {
        if (image != nullptr) {
            image->write(block);
        }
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
            return {false, unreadable(LOADER_OUTPUT_NAME, reader->status())};
        }
    }
    return {same, std::nullopt};
}

// w-load.bin as long as spi.bin's tail: written out as it is read, and compared with that tail
// on the way to tell an unchanged part.
Region loader_filling_its_region(FileSystem& files, ImageReader& part, std::int64_t room, NewImage& image)
{
    const Compared compared = compare_with_tail(files, part, &image);
    if (compared.failure) {
        return *compared.failure;
    }
    return loader_region(room, {EntryKind::File, room, {}}, compared.same, LOADER_OFFSET + room);
}

// A shorter w-load.bin: written out, then spi.bin's bytes after it, looked through on the way
// for data that is kept.
Region loader_over_its_region(FileSystem& files, ImageReader& part, std::int64_t room, NewImage& image)
{
    const std::int64_t length = part.length();
    for (auto block = part.read_block(FILE_BUFFER_SIZE); !block.empty(); block = part.read_block(FILE_BUFFER_SIZE)) {
        image.write(block);
    }
    part.close();
    if (!part.status().ok()) {
        return unreadable(LOADER_OUTPUT_NAME, part.status());
    }
    ImageReader rest(files, IMAGE_NAME, LOADER_OFFSET + length);
    std::int64_t data_end = LOADER_OFFSET + length;
    for (auto block = rest.read_block(FILE_BUFFER_SIZE); !block.empty(); block = rest.read_block(FILE_BUFFER_SIZE)) {
        image.write(block);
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

// spi.bin's tail as it is, into `image`, for a region kept.
Status keep_tail(FileSystem& files, NewImage& image)
{
    if (!image.writing()) {
        return {};
    }
    ImageReader tail(files, IMAGE_NAME, LOADER_OFFSET);
    image.write_rest_of(tail);
    tail.close();
    return tail.status();
}

// The line about `mark` for a region whose part is packed over [LOADER_OFFSET, + length) or not,
// with the flag byte set on the way where the region's bytes there come from spi.bin. Nothing
// without a mark.
std::optional<std::string> marking(const std::optional<ObsoleteCopy>& mark, bool packed, std::int64_t length,
                                   NewImage& image)
{
    if (!mark) {
        return std::nullopt;
    }
    const Marking marked = mark_obsolete(LOADER_OUTPUT_NAME, *mark, packed, LOADER_OFFSET, length);
    if (marked.set) {
        image.set_obsolete_at(mark->flag_offset());
    }
    return marked.line;
}

Region with_line(Region region, const std::optional<std::string>& line)
{
    if (line && !failed(region)) {
        region.report.push_back(*line);
    }
    return region;
}

// A w-load.bin as long as spi.bin's tail, with an old copy's flag byte in its region: whether the
// part changes anything decides whose the copy is, so it is compared before anything is written.
// An unchanged part keeps spi.bin's tail with the flag set.
Region loader_filling_marked_region(FileSystem& files, ImageReader& part, std::int64_t room, NewImage& image,
                                    const ObsoleteCopy& mark)
{
    const Compared compared = compare_with_tail(files, part, nullptr);
    if (compared.failure) {
        return *compared.failure;
    }
    const auto line = marking(mark, !compared.same, room, image);
    if (!compared.same) {
        ImageReader again(files, LOADER_OUTPUT_NAME, 0);
        return with_line(loader_filling_its_region(files, again, room, image), line);
    }
    if (const Status kept = keep_tail(files, image); !kept.ok()) {
        return unreadable(LOADER_OUTPUT_NAME, kept);
    }
    return with_line(loader_region(room, {EntryKind::File, room, {}}, true, LOADER_OFFSET + room), line);
}

// The loader's region from w-load.bin, written into `image`: the part over the region's start
// and spi.bin's bytes after it, or spi.bin's tail as it is. `mark`, when the old copy's flag
// byte lies in this region.
Region pack_loader(FileSystem& files, std::int64_t room, NewImage& image, const std::optional<ObsoleteCopy>& mark)
{
    const EntryKind kind = files.entry_kind(LOADER_OUTPUT_NAME);
    if (kind == EntryKind::File) {
        ImageReader part(files, LOADER_OUTPUT_NAME, 0);
        const std::int64_t length = part.length();
        if (part.status().ok() && length == room && room > 0) {
            return mark ? loader_filling_marked_region(files, part, room, image, *mark)
                        : loader_filling_its_region(files, part, room, image);
        }
        if (part.status().ok() && length > 0 && length < room) {
            const auto line = marking(mark, true, length, image);
            return with_line(loader_over_its_region(files, part, room, image), line);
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
    if (failed(kept)) {
        return kept;
    }
    const auto line = marking(mark, false, 0, image);
    if (const Status status = keep_tail(files, image); !status.ok()) {
        return unreadable(LOADER_OUTPUT_NAME, status);
    }
    return with_line(std::move(kept), line);
}

// The boot loader's region from u-boot.bin and spi.bin's head; `mark`, when the old copy's flag
// byte lies in this region.
Region pack_boot_loader(FileSystem& files, const Base& base, const std::optional<ObsoleteCopy>& mark)
{
    const auto [part, status] = read_part(files, BOOT_LOADER_OUTPUT_NAME, BOOT_LOADER_LIMIT);
    if (!status.ok()) {
        return unreadable(BOOT_LOADER_OUTPUT_NAME, status);
    }
    const auto head = std::span(base.head).first(BOOT_LOADER_LIMIT);
    Region region = boot_loader_region(head, part);
    if (!mark || failed(region)) {
        return region;
    }
    const Marking marking =
        mark_obsolete(BOOT_LOADER_OUTPUT_NAME, *mark, region.outcome == Region::Outcome::Packed, 0, part.length);
    if (marking.set) {
        if (region.bytes.empty()) {
            region.bytes.assign(head.begin(), head.end());
        }
        region.bytes[static_cast<std::size_t>(mark->flag_offset())] = OBSOLETE_FLAG;
    }
    region.report.push_back(marking.line);
    return region;
}

// When a new environment was packed: what keeps the board from booting it from the image as
// written, each said in the environment's lines in place of the packed line.
void check_new_environment(const Base& base, const NewImage& image, Region& environment)
{
    const BoardEnvironment& board = base.board;
    if (environment.outcome != Region::Outcome::Packed || board.format == EnvironmentFormat::None) {
        return;
    }
    const ByteVector& front = image.front();
    const auto read_at = [&front](std::int64_t offset, std::span<std::uint8_t> into) {
        const auto from = static_cast<std::size_t>(std::min<std::int64_t>(offset, static_cast<std::int64_t>(front.size())));
        const std::size_t count = std::min(into.size(), front.size() - from);
        std::copy_n(front.begin() + static_cast<std::ptrdiff_t>(from), count, into.begin());
        return count;
    };
    const auto data = std::span(environment.bytes).subspan(board.header(), static_cast<std::size_t>(board.size) - board.header());
    const auto problems = boot_problems(static_cast<std::int64_t>(front.size()), read_at, board.format, board.size,
                                        environment_entries(data).entries);
    if (problems.empty()) {
        return;
    }
    const std::string packed = part_line(ENV_OUTPUT_NAME, " packed: ");
    std::erase_if(environment.report, [&](const std::string& line) { return line.starts_with(packed); });
    for (const auto& problem : problems) {
        environment.report.push_back(part_line(ENV_OUTPUT_NAME, " not packed: ").append(problem));
    }
    environment.outcome = Region::Outcome::Failed;
}

}  // namespace

BaseRead read_base(FileSystem& files)
{
    ImageReader image(files, IMAGE_NAME, 0);
    BaseRead read{{read_up_to(image, LOADER_OFFSET), image.length(), {}}, {}};
    if (image.status().ok() && read.base.length >= LOADER_OFFSET) {
        read.base.board = find_environment(image.length(), read_at_of(image));
    }
    image.close();
    read.status = image.status();
    if (read.status.ok() && read.base.length < LOADER_OFFSET) {
        read.status = Status::failure("spi.bin holds " + hex(static_cast<std::uint64_t>(read.base.length)) +
                                      " bytes, fewer than the " + hex(LOADER_OFFSET) + " before its loader image");
    }
    return read;
}

PackedImage pack_image(FileSystem& files, const Base& base)
{
    PackedImage packed;
    packed.verdict = environment_verdict(base.board);
    auto [text, text_status] = read_part(files, ENV_OUTPUT_NAME, ENV_TEXT_LIMIT);
    EnvironmentPacking environment;
    if (text_status.ok()) {
        environment = environment_region(base.board, base.environment_block(), text);
    } else {
        environment.region = unreadable(ENV_OUTPUT_NAME, text_status);
    }
    const std::optional<ObsoleteCopy>& mark = environment.obsolete;
    const bool mark_in_boot_loader = mark && mark->flag_offset() < BOOT_LOADER_LIMIT;
    packed.boot_loader = pack_boot_loader(files, base, mark_in_boot_loader ? mark : std::nullopt);
    packed.environment = std::move(environment.region);
    const std::optional<ObsoleteCopy> loader_mark = mark && !mark_in_boot_loader ? mark : std::nullopt;

    const std::int64_t room = base.length - LOADER_OFFSET;
    if (failed(packed.boot_loader) || failed(packed.environment)) {
        NewImage nothing(nullptr);
        packed.loader = pack_loader(files, room, nothing, std::nullopt);
        packed.written.status = Status::failure("a region failed");
        return packed;
    }
    const std::span head(base.head);
    OutputWriter output(files, PACKED_IMAGE_NAME);
    NewImage image(&output);
    image.write(packed.boot_loader.bytes.empty() ? head.first(BOOT_LOADER_LIMIT) : std::span(packed.boot_loader.bytes));
    image.write(packed.environment.outcome == Region::Outcome::Packed ? std::span(packed.environment.bytes)
                                                                      : base.environment_block());
    packed.loader = pack_loader(files, room, image, loader_mark);
    check_new_environment(base, image, packed.environment);
    if (failed(packed.loader) || failed(packed.environment)) {
        output.discard();
        packed.written.status = Status::failure("a region failed");
        return packed;
    }
    packed.written = output.close();
    return packed;
}

}  // namespace tessolan
