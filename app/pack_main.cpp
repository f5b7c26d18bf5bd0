#include "banner.hpp"
#include "command_line.hpp"
#include "pack_run.hpp"

#include "board/file_names.hpp"

#include <string>
#include <string_view>

namespace {

constexpr std::string_view USAGE =
    "usage: tessolan-pack [-n | --check | -h | --help | -V | --version]\n"
    "\n"
    "Run in the folder where tessolan cut spi.bin. Reads spi.bin, the base image, and where they\n"
    "are there the parts u-boot.bin, env_uboot and w-load.bin, and writes spi-new.bin: as long as\n"
    "spi.bin, each region made from its part. A part that is absent or unchanged (for env_uboot:\n"
    "the same entries) keeps its region as it is in spi.bin; a shorter part is written over the\n"
    "start of its region and the rest stays as in spi.bin. An empty part, a folder or a dangling\n"
    "link at a part's name is an error.\n"
    "\n"
    "The environment's size is the largest multiple of 0x400 over which spi.bin's own checksum\n"
    "matches; where none does, the new one holds at every size from the first that fits up to\n"
    "0x10000. A board may keep a second copy of it, and boots the valid\n"
    "copy with the newer flag; each save on the board writes the other copy, so env_uboot may come\n"
    "from the second one. A new environment is written at 0x60000 in the board's format, size and\n"
    "padding, marked current, with the second copy marked obsolete; it is written only once the\n"
    "new image, read back, boots it. The bytes after its size stay as in spi.bin. Lines say which\n"
    "entries it changes, adds and removes, and note a value that ends with a space or tab. A value\n"
    "with line feeds, written by tessolan as several lines, is packed only with those lines\n"
    "unchanged (change it with fw_setenv); a new value cannot hold one. spi.bin and the parts are\n"
    "never written.\n"
    "\n"
    "Before spi-new.bin is created, a line says how many bytes differ from spi.bin and from where\n"
    "to where, or that it holds the same bytes.\n"
    "\n"
    "-n, --check plans, checks and prints every line a real run would, but in place of\n"
    "\"spi-new.bin created\" says \"spi-new.bin not written (--check)\"; it creates and changes no file.\n"
    "-h, --help (and /?, as Windows programs take it) prints this text, -V or --version the version.\n"
    "\n"
    "Exit status: 0 when spi-new.bin was created (or, with --check, would be; or this text or the\n"
    "version was asked for), 1 when it was not, 2 for an argument not understood, which writes no\n"
    "file.\n";

}  // namespace

int main(int argc, char** argv)
{
    using tessolan::VERSION;
    const auto [option, unknown] =
        tessolan::read_command_line(argc, argv, {"-n", "--check", "-h", "--help", "/?", "-V", "--version"});
    if (unknown) {
        return tessolan::refuse("tessolan-pack", *unknown);
    }
    if (option == "-h" || option == "--help" || option == "/?") {
        return tessolan::answer(USAGE);
    }
    if (option == "-V" || option == "--version") {
        return tessolan::answer("tessolan-pack " + std::string(VERSION) + "\n");
    }
    const bool check = option == "-n" || option == "--check";
    return tessolan::pack_run(*tessolan::host_file_system(tessolan::IMAGE_NAME), tessolan::host_console(),
                              check ? tessolan::PackMode::Check : tessolan::PackMode::Write);
}
