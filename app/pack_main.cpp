#include "banner.hpp"
#include "command_line.hpp"
#include "pack_run.hpp"

#include "board/file_names.hpp"
#include "pack/fw_env_config.hpp"

#include <string>
#include <string_view>

namespace {

constexpr std::string_view USAGE =
    "usage: tessolan-pack [-n | --check | --fw-env-config | -h | --help |\n"
    "                      -V | --version]\n"
    "\n"
    "Run in the folder where tessolan cut spi.bin. Reads spi.bin, the base image,\n"
    "and where they are there the parts u-boot.bin, env_uboot and w-load.bin, and\n"
    "writes spi-new.bin: as long as spi.bin, each region made from its part. A part\n"
    "that is absent or unchanged (for env_uboot: the same entries) keeps its region\n"
    "as it is in spi.bin; a shorter part is written over the start of its region and\n"
    "the rest stays as in spi.bin. An empty part, a folder or a dangling link at a\n"
    "part's name is an error.\n"
    "\n"
    "The environment's size is the multiple of 0x400 over which spi.bin's own\n"
    "checksum matches; where it matches at several sizes or none, a copy elsewhere\n"
    "gives it, or else the new one holds at every size from the first that fits. A\n"
    "board may keep a second copy of it, and boots the valid copy with the newer\n"
    "flag; each save on the board writes the other copy, so env_uboot may come from\n"
    "the second one. A new environment is written at 0x60000 in the board's format,\n"
    "size and padding, marked current, with the second copy marked obsolete; it is\n"
    "written only once the new image, read back, boots it. The bytes after its size\n"
    "stay as in spi.bin. Lines say which entries it changes, adds and removes, and\n"
    "note a value that ends with a space or tab. A value with line feeds, written by\n"
    "tessolan as several lines, is packed only with those lines unchanged (change it\n"
    "with fw_setenv); a new value cannot hold one. spi.bin and the parts are never\n"
    "written.\n"
    "\n"
    "Before spi-new.bin is created, a line says how many bytes differ from spi.bin\n"
    "and from where to where, or that it holds the same bytes.\n"
    "\n"
    "-n, --check plans, checks and prints every line a real run would, but in place\n"
    "of \"spi-new.bin created\" says \"spi-new.bin not written (--check)\"; it creates\n"
    "and changes no file.\n"
    "--fw-env-config prints the fw_env.config lines that describe spi-new.bin's\n"
    "environment copies to fw_printenv and fw_setenv, and nothing else\n"
    "(tessolan-pack --fw-env-config > fw_env.config).\n"
    "-h, --help (and /?, as Windows programs take it) prints this text, -V or\n"
    "--version the version.\n"
    "\n"
    "Exit status: 0 when spi-new.bin was created (or, with --check, would be; or\n"
    "this text, the version or the configuration was asked for), 1 when it was not\n"
    "(or the configuration cannot be told), 2 for an argument not understood, which\n"
    "writes no file.\n";

}  // namespace

int main(int argc, char** argv)
{
    using tessolan::VERSION;
    const auto [option, unknown] = tessolan::read_command_line(
        argc, argv, {"-n", "--check", "--fw-env-config", "-h", "--help", "/?", "-V", "--version"});
    if (unknown) {
        return tessolan::refuse("tessolan-pack", *unknown);
    }
    if (option == "-h" || option == "--help" || option == "/?") {
        return tessolan::answer(USAGE);
    }
    if (option == "-V" || option == "--version") {
        return tessolan::answer("tessolan-pack " + std::string(VERSION) + "\n");
    }
    if (option == "--fw-env-config") {
        const auto config = tessolan::fw_env_config(*tessolan::host_file_system(tessolan::IMAGE_NAME));
        return config.status.ok() ? tessolan::answer(config.text)
                                  : tessolan::fail("tessolan-pack", config.status.reason());
    }
    const bool check = option == "-n" || option == "--check";
    return tessolan::pack_run(*tessolan::host_file_system(tessolan::IMAGE_NAME), tessolan::host_console(),
                              check ? tessolan::PackMode::Check : tessolan::PackMode::Write);
}
