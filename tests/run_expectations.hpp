#pragma once

// What a run of the built tool must print and leave behind, shared by the end-to-end tests of
// every platform. The tests write the flash layout's offsets as literals (0x60000, 0x70000) on
// purpose, as a check of the layout header that is independent of it.

#include "scratch.hpp"
#include "tool_process.hpp"

#include <array>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tessolan::testing {

inline const std::vector<std::string> ALL_CREATED = {
    " env_uboot created", " w-load.bin created", " u-boot.bin created", "all done, press any key to quit"};
// The same over earlier outputs of other bytes, each kept as <name>.old.
inline const std::vector<std::string> ALL_CREATED_AND_KEPT = {
    " env_uboot created",
    " env_uboot: the earlier env_uboot differed, kept as env_uboot.old",
    " w-load.bin created",
    " w-load.bin: the earlier w-load.bin differed, kept as w-load.bin.old",
    " u-boot.bin created",
    " u-boot.bin: the earlier u-boot.bin differed, kept as u-boot.bin.old",
    "all done, press any key to quit"};
inline const std::vector<std::string> NO_INPUT = {"cannot find the spi.bin input file",
                                                  " press any key to quit"};
// The outputs by the names the user knows, in the order the tool writes them.
inline constexpr std::array<const char*, 3> OUTPUT_NAMES = {"env_uboot", "w-load.bin", "u-boot.bin"};
inline const std::set<std::string> ALL_FILES = {"spi.bin", "env_uboot", "w-load.bin", "u-boot.bin"};
// The same after a run over earlier outputs of other bytes, each kept as <name>.old.
inline const std::set<std::string> ALL_FILES_AND_EARLIER = {
    "spi.bin", "env_uboot", "w-load.bin", "u-boot.bin", "env_uboot.old", "w-load.bin.old", "u-boot.bin.old"};
// " <name>: the earlier <name> differed, kept as <name>.old"
std::string kept_line(std::string_view name);

// Every entry of the folder with its bytes (a folder as empty).
std::map<std::string, ByteVector> contents(const ScratchDir& dir);

// The exact bytes of the console: the banner, then `lines`, each ended by CR LF.
std::string console(const std::vector<std::string>& lines);
// The same for tessolan-pack, with its own banner.
std::string pack_console(const std::vector<std::string>& lines);

// The sample image and the three outputs the tool must make of it.
struct SampleOutputs {
    ByteVector image;
    ByteVector boot_loader;
    ByteVector loader;
    ByteVector environment;
};
const SampleOutputs& sample();
void expect_sample_outputs(const ScratchDir& dir);
// Bytes with no 0xFF among them: a stand-in for code, which tessolan never cuts short.
ByteVector code_bytes(std::size_t size, std::uint32_t seed);
// "0x2000": sizes and offsets as the reports write them.
std::string hex_text(std::size_t value);
// `image` with an environment of `size` bytes at 0x60000 made anew from `entries` (each ended by
// NUL, then one more NUL, zeros), under a checksum that matches; the bytes after it up to 0x70000
// stay as they are. The offsets are written out here on purpose, apart from the tool's own.
ByteVector with_environment(ByteVector image, std::string_view entries, std::size_t size = 0x10000);
// An environment whose "script" holds line feeds (an empty line among them) and whose "crval"
// ends with a CR, as fw_setenv can leave one.
extern const std::string SCRIPT_ENTRIES;

// The sample's u-boot.bin as tessolan cuts it, with its first byte flipped.
ByteVector boot_loader_with_first_byte_flipped();
// Runs tessolan-pack in `dir`: it packs, and spi-new.bin is the sample with its first byte flipped.
void expect_packed_with_first_byte_flipped(const ScratchDir& dir);

// The sample image, and each output name holding "earlier <name>".
void earlier_outputs(const ScratchDir& dir);
// After a run over earlier_outputs(): each output created holds `exact`'s bytes and its earlier
// file is kept as <name>.old; each one not created still holds its earlier bytes, and a <name>.old,
// when there is one, holds them too. Nothing else is in the folder.
void expect_earlier_kept_or_left(const ScratchDir& dir, const std::array<bool, 3>& created,
                                 const std::array<const ByteVector*, 3>& exact);

// A run in which some outputs cannot be written: each is reported with its reason, what an
// earlier run left under its name stays, the others are still written (the earlier file kept as
// <name>.old), and nothing else remains.
struct Failure {
    const char* name;
    std::function<void(const ScratchDir&)> setup;  // after earlier_outputs()
    ToolOptions options;
    std::vector<std::string> reports;
    bool needs_root = false;
    friend void PrintTo(const Failure& value, std::ostream* out) { *out << value.name; }
};
void expect_failure_reported(const Failure& failure);

// The environment's output is created at the second open of a run; the first name it tries
// ends in "-0".
inline constexpr StopAt ENVIRONMENT_OUTPUT_OPEN = {FileOperation::Open, 2};
// The loader image's first write in a run over earlier_outputs(): the environment's output and
// the copy that keeps its earlier file as env_uboot.old have had one each, and the loader's
// temporary file exists.
inline constexpr StopAt LOADER_FIRST_WRITE = {FileOperation::Write, 3};
// With `tool` held at ENVIRONMENT_OUTPUT_OPEN, puts a file that is not the tool's at the first
// name the tool tries, and gives that name.
std::string occupy_first_temporary_name(const ScratchDir& dir, const ToolProcess& tool);

// True when the temporary file of `output_name` is in `dir`, as while the tool writes it.
bool temporary_file_present(const ScratchDir& dir, std::string_view output_name);

// The tool on the sample image with earlier outputs, held at its open of the image for the boot
// loader while `change` replaces or rewrites spi.bin: that output is reported as changed and
// keeps its earlier file; the two written before it are exact.
void expect_change_reported(const std::function<void(const ScratchDir&)>& change);

}  // namespace tessolan::testing
