// Writes the sample flash image to the path given, "spi.bin" by default.

#include "sample_image.hpp"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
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
