#include "loader.hpp"

namespace tessolan {

Status extract_loader(FileSystem& files)
{
    auto image = open_image(files, LOADER_OFFSET);
    auto output = open_output(files, LOADER_OUTPUT_NAME);
    while (!image.at_image_end()) {
        output.write_output_byte(image.read_image_byte());
    }
    return close_all(image, output);
}

}  // namespace tessolan
