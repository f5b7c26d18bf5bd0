#include "environment.hpp"

#include "loader.hpp"

namespace tessolan {

Status extract_environment(FileSystem& files)
{
    auto image = open_image(files, ENV_DATA_OFFSET);
    auto output = open_output(files, ENV_OUTPUT_NAME);
    bool zero_seen = false;
    // An erased or corrupt block has no NUL pair: the loader image is never taken for entries.
    while (!image.at_image_end() && image.image_position() < LOADER_OFFSET) {
        const std::uint8_t b = image.read_image_byte();
        if (b != 0) {
            zero_seen = false;
            output.write_output_byte(b);
        } else if (zero_seen) {
            break;
        } else {
            output.write_output_byte('\n');
            zero_seen = true;
        }
    }
    return close_all(image, output);
}

}  // namespace tessolan
