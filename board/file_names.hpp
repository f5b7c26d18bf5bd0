#pragma once

// The names of the files both programs work on, in the current directory: the dump, further
// reads of the same chip beside it, the three parts cut from it, the image packed back from them,
// and the second copy --fw-env-config names. The names the file layer makes beside a file are its
// own, below this floor: the earlier file's `.old` (files/earlier_file.hpp), the temporary names
// (files/temporary_name.hpp) and the Windows lock (files/file_access_windows.cpp).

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
// An erased file that fw_printenv reads as the second copy of a board that keeps one copy with a
// flag byte; neither program writes it.
inline constexpr std::string_view SECOND_COPY_FILE = "other.bin";

}  // namespace tessolan
