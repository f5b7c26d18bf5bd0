#pragma once

// The names of the files both programs work on, in the current directory: the dump, the three
// parts cut from it, and the image packed back from them.

#include <string_view>

namespace tessolan {

inline constexpr std::string_view IMAGE_NAME = "spi.bin";
inline constexpr std::string_view BOOT_LOADER_OUTPUT_NAME = "u-boot.bin";
inline constexpr std::string_view ENV_OUTPUT_NAME = "env_uboot";
inline constexpr std::string_view LOADER_OUTPUT_NAME = "w-load.bin";
inline constexpr std::string_view PACKED_IMAGE_NAME = "spi-new.bin";

}  // namespace tessolan
