#include "pack_run.hpp"

#include "banner.hpp"
#include "board/file_names.hpp"
#include "pack/pack_image.hpp"

#include <string>

namespace tessolan {

namespace {

constexpr std::string_view NOT_DONE = "spi-new.bin was not created, press any key to quit";

int finish(Console& console, bool created)
{
    console.print_line(created ? ALL_DONE : NOT_DONE);
    console.wait_for_key();
    return created ? 0 : 1;
}

}  // namespace

int pack_run(FileSystem& files, Console& console)
{
    for (const auto& line : pack_banner_lines()) {
        console.print_line(line);
    }
    if (!files.file_present(IMAGE_NAME)) {
        console.print_line("cannot find the spi.bin input file");
        return finish(console, false);
    }
    const std::string not_created = part_line(PACKED_IMAGE_NAME, " not created: ");
    const auto [base, read] = read_base(files);
    if (!read.ok()) {
        console.print_line(not_created + read.reason());
        return finish(console, false);
    }

    const PackedImage packed = pack_image(files, base);

    std::string failed_parts;
    const auto report = [&](std::string_view name, const Region& region) {
        for (const auto& line : region.report) {
            console.print_line(line);
        }
        if (region.outcome == Region::Outcome::Failed) {
            failed_parts.append(failed_parts.empty() ? "" : ", ").append(name);
        }
    };
    report(BOOT_LOADER_OUTPUT_NAME, packed.boot_loader);
    report(ENV_OUTPUT_NAME, packed.environment);
    report(LOADER_OUTPUT_NAME, packed.loader);
    console.print_line(packed.verdict);
    if (!failed_parts.empty()) {
        console.print_line(not_created + failed_parts + " not packed");
    } else if (!packed.written.status.ok()) {
        console.print_line(not_created + packed.written.status.reason());
    } else {
        console.print_line(part_line(PACKED_IMAGE_NAME, " created"));
        if (packed.written.kept_earlier) {
            console.print_line(kept_earlier_line(PACKED_IMAGE_NAME));
        }
    }
    return finish(console, failed_parts.empty() && packed.written.status.ok());
}

}  // namespace tessolan
