// Writes the sample flash image to the path given, "spi.bin" by default.

#include "sample_image.hpp"

#include "app/command_line.hpp"

#include <cstdio>
#include <fstream>
#include <string_view>

namespace {

// Writes a generated flash image to one optional path. The arguments are settled before anything
// is opened, so a refused command line leaves an existing file untouched.
constexpr std::string_view USAGE =
    "usage: make_sample [--help | PATH]\n"
    "\n"
    "Writes the sample flash image (a boot loader, an environment block with its\n"
    "checksum and a loader image, 4 MiB in all) to PATH, spi.bin by default.\n";

}  // namespace

int main(int argc, char** argv)
{
    const auto command = tessolan::read_command_line(argc, argv, {"--help"});
    const std::optional<std::string_view> unknown = command.unknown;
    if (command.option == "--help") {
        return tessolan::answer(USAGE);
    }
    // One path, which is never an option.
    if (unknown && (argc > 2 || unknown->starts_with("-"))) {
        return tessolan::refuse("make_sample",
                                argc > 2 && !std::string_view(argv[1]).starts_with("-") ? argv[2] : argv[1]);
    }
    const char* path = unknown ? argv[1] : "spi.bin";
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
