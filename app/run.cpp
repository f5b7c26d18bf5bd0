#include "run.hpp"

#include "banner.hpp"
#include "console.hpp"
#include "extract/boot_loader.hpp"
#include "extract/environment.hpp"
#include "extract/loader.hpp"
#include "board/report.hpp"

#include <array>
#include <string>

namespace tessolan {

namespace {

struct Extraction {
    std::string_view output_name;
    Extracted (*extract)(FileSystem&);
};

// The order in which the outputs are written; nothing passes from one to the next.
constexpr std::array EXTRACTIONS = {
    Extraction{ENV_OUTPUT_NAME, extract_environment},
    Extraction{LOADER_OUTPUT_NAME, extract_loader},
    Extraction{BOOT_LOADER_OUTPUT_NAME, extract_boot_loader},
};

std::string report_line(std::string_view output_name, const Status& status)
{
    return part_line(output_name, status.ok() ? " created" : " not created: ").append(status.reason());
}

}  // namespace

int run(FileSystem& files, Console& console)
{
    for (const auto& line : banner_lines()) {
        console.print_line(line);
    }
    if (!files.file_present(IMAGE_NAME)) {
        console.print_line("cannot find the spi.bin input file");
        console.print_line(" press any key to quit");
        console.wait_for_key();
        return 1;
    }
    bool all_created = true;
    for (const auto& extraction : EXTRACTIONS) {
        const auto [status, notes] = extraction.extract(files);
        console.print_line(report_line(extraction.output_name, status));
        for (const auto& note : notes) {
            console.print_line(note);
        }
        all_created = all_created && status.ok();
    }
    console.print_line(all_created ? ALL_DONE : "some files were not created, press any key to quit");
    console.wait_for_key();
    return all_created ? 0 : 1;
}

}  // namespace tessolan
