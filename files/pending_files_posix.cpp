/*
 * Keeps a fixed table of paths that a fatal signal's clean-up unlinks while their slots are armed.
 * A slot is claimed first, armed once its file exists, disarmed when no file is left to remove,
 * then released for reuse.
 */
#include "pending_files_posix.hpp"

#include "platform/fatal_signals_posix.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <unistd.h>

namespace tessolan {

namespace {

std::array<PendingFiles::Slot, PendingFiles::SLOTS> slots;

// What a fatal signal runs: async-signal-safe.
void remove_armed() noexcept
{
    for (const PendingFiles::Slot& slot : slots) {
        if (slot.armed != 0) {
            ::unlink(slot.path.data());
        }
    }
}

}  // namespace

PendingFiles::Slot* PendingFiles::claim() noexcept
{
    static const FatalSignalCleanup cleanup{remove_armed};
    const auto free =
        std::find_if(slots.begin(), slots.end(), [](const Slot& slot) { return !slot.claimed; });
    if (free == slots.end()) {
        return nullptr;
    }
    free->claimed = true;
    return &*free;
}

bool PendingFiles::arm(Slot& slot, const std::string& path) noexcept
{
    // The closing NUL needs a byte too: with 4096 bytes, a path of 4095 fits and one of 4096 is
    // refused.
    if (path.size() >= slot.path.size()) {
        return false;
    }
    std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
    // The whole path is in place before the handler can see the flag.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.armed = 1;
    return true;
}

void PendingFiles::disarm(Slot& slot) noexcept
{
    // The old path stays in the slot, unread while the flag is 0.
    slot.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace tessolan
