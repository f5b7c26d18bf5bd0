#include "differing.hpp"

#include "report.hpp"

#include <vector>

namespace tessolan {

void Differing::add(const Differing& later) noexcept
{
    if (later.count == 0) {
        return;
    }
    first = count == 0 ? later.first : first;
    last = later.last;
    count += later.count;
    for (std::size_t region = 0; region < in.size(); ++region) {
        in[region] = in[region] || later.in[region];
    }
}

std::string regions_listed(const Differing& differing)
{
    static constexpr std::array<const char*, IMAGE_REGION_COUNT> NAMES = {
        "the boot loader", "the environment", "the loader image"};
    std::vector<std::string> regions;
    for (std::size_t region = 0; region < NAMES.size(); ++region) {
        if (differing.in[region]) {
            regions.emplace_back(NAMES[region]);
        }
    }
    return listed(regions);
}

}  // namespace tessolan
