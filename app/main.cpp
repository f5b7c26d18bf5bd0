#include "run.hpp"

#include "board/file_names.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

// The tool takes no options: it always works on "spi.bin" in the current directory, and a file
// named on its command line is only said where spi.bin is missing.
int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    return tessolan::run(*tessolan::host_file_system(tessolan::IMAGE_NAME), tessolan::host_console(),
                         arguments);
}
