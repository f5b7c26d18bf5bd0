#include "test_bytes.hpp"

#include <algorithm>

namespace tessolan::testing {

Bytes image_of(std::size_t size, std::uint8_t fill, std::size_t offset, const Bytes& bytes)
{
    Bytes image(size, fill);
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    return image;
}

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

ReadAt reader_of(const Bytes& image)
{
    return [&image](std::int64_t offset, std::span<std::uint8_t> into) {
        const auto from = static_cast<std::size_t>(
            std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(image.size())));
        const std::size_t count = std::min(into.size(), image.size() - from);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(from), count, into.begin());
        return count;
    };
}

BoardEnvironment board_of(const Bytes& image)
{
    return find_environment(static_cast<std::int64_t>(image.size()), reader_of(image));
}

}  // namespace tessolan::testing
