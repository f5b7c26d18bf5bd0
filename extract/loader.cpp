/*
 * Streams the image's tail into one output, leaving any failure for close_all() to find and
 * report.
 */
#include "loader.hpp"

namespace tessolan {

Extracted extract_loader(FileSystem& files)
{
    auto image = open_image(files, LOADER_OFFSET);
    auto output = open_output(files, LOADER_OUTPUT_NAME);
    image.copy_to_end(output);
    return extracted(LOADER_OUTPUT_NAME, close_all(image, output));
}

}  // namespace tessolan
