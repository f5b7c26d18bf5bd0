#pragma once

// A rename that another program holds up for a moment: on Windows a virus scanner or Explorer's
// preview opens a file just written, and an editor may hold a part open, so the rename is
// refused for a while. It is tried again, after growing waits of about two seconds in all, as
// git for Windows and npm do; only a refusal that outlasts them is said.

#include <array>

namespace tessolan {

// The waits before each further try, in milliseconds; 2000 in all.
inline constexpr std::array<unsigned, 8> MOVE_RETRY_WAITS_MS = {10, 20, 40, 80, 160, 320, 500, 870};

// Runs `attempt` (true when it moved) once, and again after each wait while `passing` says the
// failure it just had may pass; gives whether the last attempt moved. `wait` sleeps the
// milliseconds it is given. The caller reads the last failure's reason as it stands.
template <typename Attempt, typename Passing, typename Wait>
bool move_with_retries(Attempt&& attempt, Passing&& passing, Wait&& wait)
{
    for (const unsigned milliseconds : MOVE_RETRY_WAITS_MS) {
        if (attempt()) {
            return true;
        }
        if (!passing()) {
            return false;
        }
        wait(milliseconds);
    }
    return attempt();
}

}  // namespace tessolan
