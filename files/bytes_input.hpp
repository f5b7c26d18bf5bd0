#pragma once

// An input over bytes a run holds in memory, so that they compare with a file as another file
// would (see same_bytes). The caller keeps the bytes alive while it reads.

#include "file_system.hpp"

#include <algorithm>
#include <cstdint>
#include <span>

namespace tessolan {

class BytesInput final : public InputSource {
public:
    explicit BytesInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::int64_t length() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::optional<InputIdentity> identity() const override { return std::nullopt; }
    Read read_at(std::int64_t offset, std::span<std::uint8_t> into) override
    {
        const auto from =
            std::min(static_cast<std::size_t>(std::max<std::int64_t>(offset, 0)), bytes_.size());
        const std::size_t count = std::min(into.size(), bytes_.size() - from);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(from), count, into.begin());
        return {count, {}};
    }
    Status flush_to_disk() override { return {}; }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace tessolan
