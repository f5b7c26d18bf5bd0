/*
 * Builds the same flash image on every call, from fixed seeds and fixed entries. The image starts
 * fully erased and the regions are laid over it in address order, so bytes that no step writes
 * stay erased. The environment's checksum is computed from the finished data area, which ties its
 * place in the sequence.
 */
#include "sample_image.hpp"

#include "board/crc32.hpp"
#include "board/flash_layout.hpp"

#include <algorithm>

namespace tessolan {

namespace {

constexpr auto ENVIRONMENT_OFFSET = static_cast<std::size_t>(ENV_BLOCK_OFFSET);
constexpr auto FLAG_OFFSET = static_cast<std::size_t>(ENV_FLAG_OFFSET);
constexpr auto DATA_OFFSET = static_cast<std::size_t>(ENV_DATA_OFFSET);
constexpr auto LOADER_START = static_cast<std::size_t>(LOADER_OFFSET);

// A fixed pseudo-random byte stream, so every sample image is the same.
class ByteStream {
public:
    explicit ByteStream(std::uint32_t seed) : state_(seed) {}
    std::uint8_t next()
    {
        // A linear congruential step, wrapping modulo 2^32. The top byte is used because the low
        // bits of such a generator repeat after short periods.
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
    std::vector<std::uint8_t> image(SAMPLE_IMAGE_SIZE, ERASED_BYTE);

    ByteStream boot_loader(0x5EED0001U);
    std::generate_n(image.begin(), SAMPLE_BOOT_LOADER_SIZE, [&] { return boot_loader.next(); });
    // The boot loader's last byte is not erased flash, so the 0xFF run starts right after it.
    image[SAMPLE_BOOT_LOADER_SIZE - 1] = 0x00;

    std::fill(image.begin() + static_cast<std::ptrdiff_t>(DATA_OFFSET), image.begin() + LOADER_START, 0x00);
    std::size_t at = DATA_OFFSET;
    // "bootdelay=3" has 11 characters, so the next entry starts 12 bytes on.
    for (const auto& entry : sample_environment_entries()) {
        std::copy(entry.begin(), entry.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        at += entry.size() + 1;  // the zeros already there end each entry and the block
    }
    // Covers the whole data area up to the loader, zero padding included, so it must follow the
    // copying.
    const std::uint32_t crc = crc32(std::span(image).subspan(DATA_OFFSET, LOADER_START - DATA_OFFSET));
    for (std::size_t i = 0; i < 4; ++i) {
        // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
        image[ENVIRONMENT_OFFSET + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    image[FLAG_OFFSET] = 0x01;

    ByteStream loader(0x5EED0002U);
    std::generate(image.begin() + LOADER_START, image.end(), [&] { return loader.next(); });
    return image;
}

}  // namespace tessolan
