#pragma once

// The packer's report, worded at the end from what the run found and did: what spi.bin's read
// shows, each region's lines in the image's order, the verdict on spi.bin's environment, and what
// became of spi-new.bin.

#include "image_plan.hpp"
#include "planned_front.hpp"

#include "extract/image_read.hpp"
#include "files/file_access.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessolan {

// What became of spi-new.bin.
struct PackEnd {
    ImageRead read;                         // what spi.bin's read and the further reads show
    std::optional<Status> unread;           // spi.bin could not be read: nothing was planned
    std::vector<std::string_view> refused;  // the parts not packed, in the image's order
    Status image;                           // spi.bin failed or changed in the scan
    std::optional<Closed> written;          // closed where it was made and spi.bin held
    Differing differing;                    // the new image against spi.bin
    bool checked = false;                   // a check: nothing was written
    bool earlier_output = false;            // a file stands at spi-new.bin
};

// Why spi-new.bin was not created (or, under a check, would not be); nothing where it was.
std::optional<std::string> not_created_reason(const PackEnd& end);

// The run's lines, from its plan (none where spi.bin could not be read) and its end.
std::vector<std::string> pack_report(const ImagePlan* plan, const PackEnd& end);

}  // namespace tessolan
