/*
 * Takes the packer's command line to one of its modes and gives the exit status. main settles
 * wrong calls, help and version before it asks for the file system, then hands over to a helper or
 * to pack_run. In the modes handled here, results go to standard output through answer and reasons
 * to standard error through fail or remark, so a redirected layout or configuration holds no error
 * text.
 */
#include "banner.hpp"
#include "command_line.hpp"
#include "pack_run.hpp"
#include "run_end.hpp"

#include "board/file_names.hpp"
#include "pack/flash_plan.hpp"
#include "pack/fw_env_config.hpp"
#include "pack/read_back.hpp"

#include <string>
#include <string_view>

namespace {

// Printed as it stands by answer, which adds nothing, so the text carries its own final line feed.
// The options named here, the list given to read_command_line and the branches in main have to
// change together.
constexpr std::string_view USAGE =
    "usage: tessolan-pack [-n | --check | --fw-env-config | --flashrom-layout |\n"
    "                      --verify FILE | -h | --help | -V | --version]\n"
    "\n"
    "-n, --check plans, checks and prints every line a real run would, but in place\n"
    "of \"spi-new.bin created\" says \"spi-new.bin not written (--check)\"; it creates\n"
    "and changes no file.\n"
    "--fw-env-config prints the fw_env.config lines that describe spi-new.bin's\n"
    "environment copies to fw_printenv and fw_setenv, and nothing else\n"
    "(tessolan-pack --fw-env-config > fw_env.config).\n"
    "--flashrom-layout plans as --check does and prints only a flashrom layout of\n"
    "the 4 KiB sectors spi-new.bin changes (tessolan-pack --flashrom-layout >\n"
    "spi-new.layout).\n"
    "--verify FILE compares FILE, the chip read back after flashing, with\n"
    "spi-new.bin, says how they differ, and writes nothing.\n"
    "-h, --help (and /?, as Windows programs take it) prints this text, -V or\n"
    "--version the version.\n"
    "\n"
    "Run in the folder where tessolan cut spi.bin. Reads spi.bin, the base image,\n"
    "and where they are there the parts u-boot.bin, env_uboot and w-load.bin, and\n"
    "writes spi-new.bin: as long as spi.bin, each region made from its part. A part\n"
    "that is absent or unchanged (for env_uboot: the board imports the same\n"
    "variables) keeps its region as it is in spi.bin; a shorter part is written over\n"
    "the start of its region and the rest stays as in spi.bin. An empty part, a\n"
    "folder or a dangling link at a part's name is an error.\n"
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
    "what an edit does to the board's console and identity, and note a value that\n"
    "ends with a space or tab. A value with line feeds, written by tessolan as\n"
    "several lines, is packed only with those lines unchanged (change it with\n"
    "fw_setenv); a new value cannot hold one. spi.bin and the parts are never\n"
    "written; nor is spi-new.bin from a spi.bin that a further read of the chip\n"
    "beside it (spi-2.bin, spi-3.bin) contradicts.\n"
    "\n"
    "Before spi-new.bin is created, a line says how many bytes differ from spi.bin\n"
    "and from where to where, or that it holds the same bytes, and the next two name\n"
    "the sectors to write.\n"
    "\n"
    "Exit status: 0 when spi-new.bin was created (or, with --check or\n"
    "--flashrom-layout, would be; or this text, the version or the configuration was\n"
    "asked for; or, with --verify, the read-back holds spi-new.bin), 1 when it was\n"
    "not (or the configuration cannot be told, or the read-back differs), 2 for an\n"
    "argument not understood, which writes no file.\n";

}  // namespace

namespace {

// Prefixes what fail, refuse and remark print; the --version answer and the usage text spell the
// name out themselves.
constexpr std::string_view PROGRAM = "tessolan-pack";

// The flashrom layout of the sectors a pack would change, planned as --check plans it.
int flashrom_layout(tessolan::FileSystem& files)
{
    // A named local, so the hold lives until this function returns and spans the planning below.
    const tessolan::FolderHold hold = files.lock_folder();
    if (const auto refused = tessolan::folder_refusal(hold)) {
        // fail puts "tessolan-pack: " in front, so the refusal's first character is dropped. The
        // text must not be empty, since substr(1) throws on an empty string.
        return tessolan::fail(PROGRAM, refused->substr(1));
    }
    const tessolan::Packed packed = tessolan::pack_image(files, tessolan::PackMode::Check);
    if (!packed.created) {
        return tessolan::fail(PROGRAM, "spi-new.bin would not be created: " + packed.not_created);
    }
    // Identical images are a success with nothing to lay out: the remark goes to standard error,
    // standard output stays empty and the status is 0.
    if (packed.differing.count == 0) {
        return tessolan::remark(PROGRAM,
                                "spi-new.bin would hold the same bytes as spi.bin: nothing to write");
    }
    // The qualified name picks the function that formats the differing ranges, not the one being
    // defined here.
    return tessolan::answer(tessolan::flashrom_layout(packed.differing));
}

// The chip read back into `name`, against spi-new.bin.
int verify(tessolan::FileSystem& files, std::string_view name)
{
    const tessolan::ReadBack read_back = tessolan::compare_read_back(files, name);
    if (!read_back.status.ok()) {
        return tessolan::fail(PROGRAM, read_back.status.reason());
    }
    // Joined first, so the report goes out in a single answer call.
    std::string text;
    for (const std::string& line : tessolan::read_back_lines(name, read_back)) {
        text += line + "\n";
    }
    tessolan::answer(text);
    // The status comes from the comparison, not from answer, which gives 0 even after a report of
    // differences. A read-back that differs ends with 1, the same status as one that could not be
    // compared.
    return read_back.same() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    using tessolan::VERSION;
    // --verify stands in the second list because it needs exactly one argument after it; in the
    // first list, its file name would be refused as unknown.
    const auto command = tessolan::read_command_line(
        argc, argv,
        {"-n", "--check", "--fw-env-config", "--flashrom-layout", "-h", "--help", "/?", "-V", "--version"},
        {"--verify"});
    const std::string_view option = command.option;
    // "--verify" with no file comes back as its own unknown argument. The argc test tells it from
    // "-n --verify", where argc is 3 and --verify really is the argument too many. This has to
    // stand before the general refusal, which would call --verify unknown.
    if (command.unknown == "--verify" && argc == 2) {
        tessolan::fail(PROGRAM,
                       "--verify takes the file read back from the chip: tessolan-pack --verify FILE");
        // fail gives 1, but this is a wrong call, so its result is dropped and 2 returned.
        return tessolan::WRONG_CALL;
    }
    if (command.unknown) {
        return tessolan::refuse(PROGRAM, *command.unknown);
    }
    // Help and version are answered before host_file_system is called, so they do not depend on
    // the current folder.
    if (option == "-h" || option == "--help" || option == "/?") {
        return tessolan::answer(USAGE);
    }
    if (option == "-V" || option == "--version") {
        return tessolan::answer("tessolan-pack " + std::string(VERSION) + "\n");
    }
    // Owns the file system until main returns; the modes below only borrow it by reference.
    const auto files = tessolan::host_file_system(tessolan::IMAGE_NAME);
    if (option == "--fw-env-config") {
        const auto config = tessolan::fw_env_config(*files);
        return config.status.ok() ? tessolan::answer(config.text)
                                  : tessolan::fail(PROGRAM, config.status.reason());
    }
    if (option == "--flashrom-layout") {
        return flashrom_layout(*files);
    }
    if (option == "--verify") {
        return verify(*files, command.value);
    }
    // With no argument option is empty, check is false and the run writes. An option added to the
    // known list needs its own branch above, or it falls through to here and starts a real write.
    const bool check = option == "-n" || option == "--check";
    return tessolan::pack_run(*files, tessolan::host_console(),
                              check ? tessolan::PackMode::Check : tessolan::PackMode::Write);
}
