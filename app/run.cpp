#include "run.hpp"

#include "banner.hpp"
#include "board/report.hpp"
#include "console.hpp"
#include "extract/boot_loader.hpp"
#include "extract/environment.hpp"
#include "extract/image_read.hpp"
#include "extract/loader.hpp"
#include "run_end.hpp"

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

int run(FileSystem& files, Console& console, const std::vector<std::string_view>& arguments)
{
    const RunFrame frame{banner_lines(), " press any key to quit",
                         "some files were not created, press any key to quit"};
    return framed_run(files, console, frame, arguments, [&](const FolderHold& hold) {
        clear_left(files, hold);
        // What the read itself shows comes first: the outputs are cut from it all the same.
        print_lines(console, image_read_lines(read_image(files)));
        bool all_created = true;
        for (const auto& extraction : EXTRACTIONS) {
            const auto [status, notes] = extraction.extract(files);
            console.print_line(report_line(extraction.output_name, status));
            print_lines(console, notes);
            all_created = all_created && status.ok();
        }
        return all_created;
    });
}

}  // namespace tessolan
