#pragma once

// A POSIX call that a signal interrupts (EINTR) before it did anything is simply made again.

#include <cerrno>

namespace tessolan {

// Makes `call` until it is not interrupted, and gives its last result; `failed(result)` says
// whether the result is a failure at all (a negative count, for the calls that give one).
template <typename Call, typename Interrupted>
auto retried_on_interrupt(Call call, Interrupted failed)
{
    for (;;) {
        const auto result = call();
        if (!failed(result) || errno != EINTR) {
            return result;
        }
    }
}

// The same for a call that gives a negative count on failure.
template <typename Call>
auto retried_on_interrupt(Call call)
{
    return retried_on_interrupt(call, [](auto count) { return count < 0; });
}

}  // namespace tessolan
