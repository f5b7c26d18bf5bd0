#pragma once

// The names of the files both programs work on, in the current directory: the dump, further
// reads of the same chip beside it, the three parts cut from it, and the image packed back from
// them.

#include <array>
#include <string_view>

namespace tessolan {

inline constexpr std::string_view IMAGE_NAME = "spi.bin";
// Further reads of the chip, which a user makes to check the first: compared with it.
inline constexpr std::array<std::string_view, 2> FURTHER_READ_NAMES = {"spi-2.bin", "spi-3.bin"};
inline constexpr std::string_view BOOT_LOADER_OUTPUT_NAME = "u-boot.bin";
inline constexpr std::string_view ENV_OUTPUT_NAME = "env_uboot";
inline constexpr std::string_view LOADER_OUTPUT_NAME = "w-load.bin";
inline constexpr std::string_view PACKED_IMAGE_NAME = "spi-new.bin";

}  // namespace tessolan
