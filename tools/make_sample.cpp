// Writes the sample flash image to the path given, "spi.bin" by default.

#include "sample_image.hpp"

#include <cstdio>
#include <fstream>
#include <string_view>

namespace {

constexpr std::string_view USAGE =
    "usage: make_sample [--help | PATH]\n"
    "\n"
    "Writes the sample flash image (a boot loader, an environment block with its checksum and a\n"
    "loader image, 4 MiB in all) to PATH, spi.bin by default.\n";

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view argument = argc > 1 ? argv[1] : "";
    if (argument == "--help" && argc == 2) {
        std::fputs(USAGE.data(), stdout);
        return 0;
    }
    // An option, known or not, is never taken for a file name.
    const bool option = argument.starts_with("-");
    if (option || argc > 2) {
        std::fprintf(stderr, "make_sample: unknown argument \"%s\"\n\n%s", option ? argv[1] : argv[2], USAGE.data());
        return 2;
    }
    const char* path = argc > 1 ? argv[1] : "spi.bin";
    const auto image = tessolan::make_sample_image();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_sample: cannot write %s\n", path);
        return 1;
    }
    std::printf("make_sample: wrote %zu bytes to %s\n", image.size(), path);
    return 0;
}
