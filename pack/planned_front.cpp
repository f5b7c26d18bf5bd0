#include "planned_front.hpp"

#include <algorithm>
#include <iterator>

namespace tessolan {

void PlannedFront::put(std::int64_t offset, std::span<const std::uint8_t> made)
{
    const auto start = static_cast<std::size_t>(offset);
    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto at = static_cast<std::int64_t>(start + i);
        std::uint8_t& byte = bytes_[start + i];
        // An equal byte needs no original kept, which is what keeps the map small.
        if (byte == made[i]) {
            continue;
        }
        // The run that ends at or holds `at`, if any: spi.bin's byte is kept once, in order.
        auto run = originals_.upper_bound(at);
        if (run != originals_.begin()) {
            --run;
            const std::int64_t end = run->first + static_cast<std::int64_t>(run->second.size());
            // The original was saved by an earlier put; saving again would store a planned byte as
            // spi.bin's.
            if (at < end) {
                byte = made[i];
                continue;
            }
            if (at == end) {
                // The old byte must be saved before it is overwritten. With runs at 10 (two bytes)
                // and 13, a change at 12 extends the first run and then joins both into one of
                // four bytes at 10.
                run->second.push_back(byte);
                // A run that now touches the next one takes it in.
                if (const auto next = std::next(run); next != originals_.end() && next->first == at + 1) {
                    run->second.insert(run->second.end(), next->second.begin(), next->second.end());
                    originals_.erase(next);
                }
                byte = made[i];
                continue;
            }
        }
        // No run reaches this offset from below, but one may start just after it. Its key cannot
        // change in place, so its bytes move into a new run that starts one lower.
        const auto next = originals_.find(at + 1);
        ByteVector kept{byte};
        if (next != originals_.end()) {
            kept.insert(kept.end(), next->second.begin(), next->second.end());
            originals_.erase(next);
        }
        originals_.emplace(at, std::move(kept));
        byte = made[i];
    }
}

std::uint8_t PlannedFront::base_at(std::int64_t offset) const
{
    auto run = originals_.upper_bound(offset);
    if (run != originals_.begin()) {
        --run;
        const auto within = offset - run->first;
        if (within < static_cast<std::int64_t>(run->second.size())) {
            return run->second[static_cast<std::size_t>(within)];
        }
    }
    return bytes_[static_cast<std::size_t>(offset)];
}

bool PlannedFront::changed(std::int64_t offset, std::int64_t size) const
{
    return each_original(
        offset, std::min(offset + size, this->size()),
        [this](std::int64_t at, std::uint8_t kept) { return kept != bytes_[static_cast<std::size_t>(at)]; });
}

void PlannedFront::base_into(std::int64_t offset, std::span<std::uint8_t> into) const
{
    const auto start = static_cast<std::size_t>(offset);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(start), into.size(), into.begin());
    each_original(offset, offset + static_cast<std::int64_t>(into.size()),
                  [&](std::int64_t at, std::uint8_t kept) {
                      into[static_cast<std::size_t>(at - offset)] = kept;
                      return false;  // each byte
                  });
}

}  // namespace tessolan
