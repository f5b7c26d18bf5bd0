#include "loader.hpp"

namespace tessolan {

Status extract_loader(FileSystem& files)
{
    auto image = open_image(files, LOADER_OFFSET);
    auto output = open_output(files, LOADER_OUTPUT_NAME);
    copy_to_image_end(image, output);
    return close_all(image, output);
}

}  // namespace tessolan
