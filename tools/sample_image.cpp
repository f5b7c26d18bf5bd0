#include "sample_image.hpp"

#include "pack/crc32.hpp"

#include <algorithm>

namespace tessolan {

namespace {

constexpr std::size_t ENVIRONMENT_OFFSET = 0x60000;
constexpr std::size_t ENVIRONMENT_HEADER_SIZE = 5;  // CRC-32, then a flag byte
constexpr std::size_t LOADER_START = 0x70000;
constexpr std::uint8_t ERASED = 0xFF;

// A fixed pseudo-random byte stream, so every sample image is the same.
class ByteStream {
public:
    explicit ByteStream(std::uint32_t seed) : state_(seed) {}
    std::uint8_t next()
    {
        state_ = state_ * 1664525U + 1013904223U;
        return static_cast<std::uint8_t>(state_ >> 24);
    }

private:
    std::uint32_t state_;
};

}  // namespace

std::vector<std::string> sample_environment_entries()
{
    return {
        "baudrate=115200",
        "bootargs=console=ttyS0,115200 root=/dev/mtdblock2 rootfstype=squashfs",
        "bootcmd=sf probe 0; sf read 0x2000000 0x70000 0x380000; bootm 0x2000000",
        "bootdelay=3",
        "ethaddr=02:00:5e:10:00:01",
        "stderr=serial",
        "stdin=serial",
        "stdout=serial",
    };
}

std::vector<std::uint8_t> make_sample_image()
{
    std::vector<std::uint8_t> image(SAMPLE_IMAGE_SIZE, ERASED);

    ByteStream boot_loader(0x5EED0001U);
    std::generate_n(image.begin(), SAMPLE_BOOT_LOADER_SIZE, [&] { return boot_loader.next(); });
    // The boot loader's last byte is not erased flash, so the 0xFF run starts right after it.
    image[SAMPLE_BOOT_LOADER_SIZE - 1] = 0x00;

    const std::size_t data_start = ENVIRONMENT_OFFSET + ENVIRONMENT_HEADER_SIZE;
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(data_start), image.begin() + LOADER_START, 0x00);
    std::size_t at = data_start;
    for (const auto& entry : sample_environment_entries()) {
        std::copy(entry.begin(), entry.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        at += entry.size() + 1;  // the zeros already there end each entry and the block
    }
    const std::uint32_t crc = crc32(std::span(image).subspan(data_start, LOADER_START - data_start));
    for (std::size_t i = 0; i < 4; ++i) {
        image[ENVIRONMENT_OFFSET + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    image[ENVIRONMENT_OFFSET + 4] = 0x01;

    ByteStream loader(0x5EED0002U);
    std::generate(image.begin() + LOADER_START, image.end(), [&] { return loader.next(); });
    return image;
}

}  // namespace tessolan
