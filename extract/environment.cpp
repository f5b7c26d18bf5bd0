#include "environment.hpp"

namespace tessolan {

Status extract_environment(FileSystem& files)
{
    auto image = open_image(files, ENV_DATA_OFFSET);
    auto output = open_output(files, ENV_OUTPUT_NAME);
    // An erased or corrupt block has no NUL pair: the loader image is never taken for entries.
    environment_to_text(
        [&]() -> std::optional<std::uint8_t> {
            if (image.at_image_end() || image.image_position() >= LOADER_OFFSET) {
                return std::nullopt;
            }
            return image.read_image_byte();
        },
        [&](std::uint8_t b) { output.write_output_byte(b); });
    return close_all(image, output);
}

}  // namespace tessolan
