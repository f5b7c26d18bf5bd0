#pragma once

// A synthetic but plausible flash image, for the demo and as a test fixture.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessolan {

inline constexpr std::size_t SAMPLE_IMAGE_SIZE = std::size_t{4} * 1024 * 1024;
// The boot loader's own bytes; the erased flash (0xFF) follows them up to the environment.
inline constexpr std::size_t SAMPLE_BOOT_LOADER_SIZE = 0x3A2C4;

// The environment's entries, in the order they are stored.
std::vector<std::string> sample_environment_entries();

// Boot loader bytes then 0xFF up to 0x60000; at 0x60000 an environment block (CRC-32, a flag
// byte, the entries, a NUL pair, zeros); from 0x70000 a loader image to SAMPLE_IMAGE_SIZE.
std::vector<std::uint8_t> make_sample_image();

}  // namespace tessolan
