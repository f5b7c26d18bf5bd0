#include "boot_loader.hpp"

#include <algorithm>
#include <array>

namespace tessolan {

Extracted extract_boot_loader(FileSystem& files)
{
    auto image = open_image(files, 0);
    auto output = open_output(files, BOOT_LOADER_OUTPUT_NAME);
    // The window starts as spaces, so that only bytes actually read can complete a run.
    std::array<std::uint8_t, FF_RUN_LENGTH> tail_window{};
    tail_window.fill(' ');
    std::array<std::uint8_t, FF_RUN_LENGTH> ff_pattern{};
    ff_pattern.fill(ERASED_BYTE);
    std::size_t oldest = 0;  // tail_window is a ring: its oldest byte is here
    while (!image.at_end() && image.position() < BOOT_LOADER_LIMIT) {
        const std::uint8_t b = image.read_byte();
        output.write_output_byte(b);
        tail_window[oldest] = b;
        oldest = (oldest + 1) % FF_RUN_LENGTH;
        // Only an erased byte can complete the run, so the window is compared only then.
        if (b == ERASED_BYTE && tail_window == ff_pattern) {
            break;
        }
    }
    return extracted(BOOT_LOADER_OUTPUT_NAME, close_all(image, output));
}

}  // namespace tessolan
