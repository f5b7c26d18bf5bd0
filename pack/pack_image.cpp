#include "pack_image.hpp"

#include "binary_region.hpp"
#include "environment_region.hpp"
#include "new_image.hpp"

#include "board/file_names.hpp"
#include "board/report.hpp"
#include "files/file_access.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace tessolan {

namespace {

// Fills the front of `into` with `bytes` from `offset` on, as far as they reach; gives how many.
std::size_t read_from(std::span<const std::uint8_t> bytes, std::int64_t offset, std::span<std::uint8_t> into)
{
    const auto from = static_cast<std::size_t>(
        std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(bytes.size())));
    const std::size_t count = std::min(into.size(), bytes.size() - from);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), count, into.begin());
    return count;
}

// spi.bin as the packer holds it: every byte before the loader image, the image's length, and
// the environment the board boots from it.
struct Base {
    ByteVector head;
    std::int64_t length = 0;
    BoardEnvironment board;
    std::span<const std::uint8_t> environment_block() const
    {
        return std::span(head).subspan(ENV_BLOCK_OFFSET, ENV_BLOCK_SIZE);
    }
};
struct BaseRead {
    Base base;
    Status status;  // a failure when spi.bin cannot be read or ends before the loader image
};
BaseRead read_base(FileSystem& files)
{
    ImageReader image(files, IMAGE_NAME, 0);
    BaseRead read{
        {ByteVector(static_cast<std::size_t>(std::clamp<std::int64_t>(image.length(), 0, LOADER_OFFSET))),
         image.length(),
         {}},
        {}};
    read.base.head.resize(image.read_at(0, read.base.head));
    if (image.status().ok() && read.base.length >= LOADER_OFFSET) {
        // The search reads from the head already read, and from spi.bin only past it.
        const ByteVector& head = read.base.head;
        read.base.board = find_environment(image.length(), [&](std::int64_t offset,
                                                               std::span<std::uint8_t> into) {
            return offset + static_cast<std::int64_t>(into.size()) <= static_cast<std::int64_t>(head.size())
                       ? read_from(head, offset, into)
                       : image.read_at(offset, into);
        });
    }
    image.close();
    read.status = image.status();
    if (read.status.ok() && read.base.length < LOADER_OFFSET) {
        read.status = Status::failure("spi.bin holds " + hex(read.base.length) + " bytes, fewer than the " +
                                      hex(LOADER_OFFSET) + " before its loader image");
    }
    return read;
}

// env_uboot as it stands, read up to ENV_TEXT_LIMIT.
EnvironmentPacking pack_environment(FileSystem& files, const Base& base)
{
    const EntryKind kind = files.entry_kind(ENV_OUTPUT_NAME);
    Part text{kind, 0, {}};
    if (kind == EntryKind::File) {
        ImageReader reader(files, ENV_OUTPUT_NAME, 0);
        text.length = reader.length();
        if (reader.status().ok() && text.length <= ENV_TEXT_LIMIT) {
            text.bytes.resize(static_cast<std::size_t>(text.length));
            text.bytes.resize(reader.read_at(0, text.bytes));
        }
        reader.close();
        if (!reader.status().ok()) {
            return {part_unreadable(ENV_OUTPUT_NAME, reader.status()), std::nullopt};
        }
    }
    return environment_region(base.board, base.environment_block(), text);
}

// The environment's region once the image is written: when a new environment was packed, what
// keeps the board from booting it from the image as written fails it, each reason said in place
// of the packed line.
Region checked_environment(const Base& base, const NewImage& image, Region environment)
{
    const BoardEnvironment& board = base.board;
    if (environment.outcome != Region::Outcome::Packed || board.format == EnvironmentFormat::None) {
        return environment;
    }
    const ByteVector& front = image.front();
    const auto read_at = [&front](std::int64_t offset, std::span<std::uint8_t> into) {
        return read_from(front, offset, into);
    };
    const auto data = std::span(environment.bytes)
                          .subspan(board.header(), static_cast<std::size_t>(board.size) - board.header());
    const auto problems = boot_problems(static_cast<std::int64_t>(front.size()), read_at, board.format,
                                        board.size, environment_entries(data).entries);
    if (problems.empty()) {
        return environment;
    }
    const std::string packed = part_line(ENV_OUTPUT_NAME, " packed: ");
    std::erase_if(environment.report, [&](const std::string& line) { return line.starts_with(packed); });
    for (const auto& problem : problems) {
        environment.report.push_back(part_line(ENV_OUTPUT_NAME, " not packed: ").append(problem));
    }
    environment.outcome = Region::Outcome::Failed;
    return environment;
}

}  // namespace

Packed pack_image(FileSystem& files)
{
    const std::string not_created = part_line(PACKED_IMAGE_NAME, " not created: ");
    const auto [base, read] = read_base(files);
    if (!read.ok()) {
        return {{not_created + read.reason()}, false};
    }
    auto [environment, mark] = pack_environment(files, base);
    const BinaryRegion boot_loader{BOOT_LOADER_OUTPUT_NAME, 0, BOOT_LOADER_LIMIT, true};
    const BinaryRegion loader{LOADER_OUTPUT_NAME, LOADER_OFFSET, base.length, false};
    BinaryPlan boot_loader_plan = plan_binary_region(files, boot_loader);
    BinaryPlan loader_plan = plan_binary_region(files, loader);

    // One pass in the image's order, writing only when every region can be made; otherwise it
    // still reads the parts to say what became of them.
    const bool writing = boot_loader_plan.kind != BinaryPlan::Kind::Refused && !environment.failed() &&
                         loader_plan.kind != BinaryPlan::Kind::Refused;
    std::optional<OutputWriter> output;
    if (writing) {
        output.emplace(files, PACKED_IMAGE_NAME);
    } else {
        mark.reset();
    }
    NewImage image(output ? &*output : nullptr);
    const Region boot_loader_region =
        write_binary_region(files, boot_loader, std::move(boot_loader_plan), image, mark);
    image.write(environment.outcome == Region::Outcome::Packed ? std::span(environment.bytes)
                                                               : base.environment_block());
    const Region loader_region = write_binary_region(files, loader, std::move(loader_plan), image, mark);
    if (writing) {
        environment = checked_environment(base, image, std::move(environment));
    }

    Packed packed;
    std::vector<std::string_view> failed_parts;
    for (const auto& [name, region] : {std::pair{BOOT_LOADER_OUTPUT_NAME, &boot_loader_region},
                                       {ENV_OUTPUT_NAME, &environment},
                                       {LOADER_OUTPUT_NAME, &loader_region}}) {
        packed.report.insert(packed.report.end(), region->report.begin(), region->report.end());
        if (region->failed()) {
            failed_parts.push_back(name);
        }
    }
    packed.report.push_back(environment_verdict(base.board));
    if (!failed_parts.empty()) {
        if (output) {
            output->discard();
        }
        std::string names;
        for (const std::string_view name : failed_parts) {
            names.append(names.empty() ? "" : ", ").append(name);
        }
        packed.report.push_back(not_created + names + " not packed");
        return packed;
    }
    const Closed written = output->close();
    if (!written.status.ok()) {
        packed.report.push_back(not_created + written.status.reason());
        return packed;
    }
    packed.report.push_back(part_line(PACKED_IMAGE_NAME, " created"));
    if (written.kept_earlier) {
        packed.report.push_back(kept_earlier_line(PACKED_IMAGE_NAME));
    }
    packed.created = true;
    return packed;
}

}  // namespace tessolan
