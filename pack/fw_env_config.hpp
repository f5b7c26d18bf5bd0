#pragma once

// The fw_env.config lines that describe spi-new.bin to the boot loader's own fw_printenv and
// fw_setenv (Debian's libubootenv-tool): one line per copy of the environment, at the board's size,
// as spi.bin shows them. The packer keeps each copy where spi.bin has it, so they hold for
// spi-new.bin too.

#include "files/file_system.hpp"

#include <string>

namespace tessolan {

// The configuration's text, or why there is none: spi.bin cannot be read, or nothing in it gives
// the board's size or copies (no checksum holds, a block made for every size, more copies than a
// board keeps).
struct FwEnvConfig {
    std::string text;
    Status status;
};

// A board that keeps one copy with a flag byte: fw_printenv reads that format only as one of two
// copies, so the last line names SECOND_COPY_FILE, an erased one of the board's size, and the line
// before it, a comment the tools skip, gives the command that makes it after this start.
inline constexpr std::string_view MAKE_SECOND_COPY = "# make other.bin: ";

FwEnvConfig fw_env_config(FileSystem& files);

}  // namespace tessolan
