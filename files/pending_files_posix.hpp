#pragma once

// The temporary files a run has on disk, for the clean-up a fatal signal runs: an output being
// written, the copy of the earlier file it replaces, and the second name by which that earlier
// file is being kept. Each slot is claimed by what makes the file; one more is refused.

#include <array>
#include <csignal>
#include <string>

namespace tessolan {

class PendingFiles {
public:
    struct Slot {
        std::array<char, 4096> path = {};
        volatile std::sig_atomic_t armed = 0;
        bool claimed = false;
    };
    inline static constexpr std::size_t SLOTS = 3;

    // A free slot; null when every one is claimed. The clean-up is registered with the first, for
    // the life of the process.
    static Slot* claim() noexcept;
    static void release(Slot& slot) noexcept { slot.claimed = false; }
    // Call with the fatal signals held, right after the file at `path` was created; false when the
    // path is too long to be kept, and the file must then go again.
    static bool arm(Slot& slot, const std::string& path) noexcept;
    static void disarm(Slot& slot) noexcept;
};

}  // namespace tessolan
