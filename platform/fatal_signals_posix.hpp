#pragma once

// Clean-up before the signals that end the process, on POSIX systems: a temporary file removed,
// the terminal's mode restored. Process-wide, and shared by the file layer and the console.

#include <csignal>
#include <cstddef>

namespace tessolan {

// From the first one on, every signal whose default action ends the process, and that the
// process left at its default (a signal it was started with ignored stays ignored), first runs
// the action of every FatalSignalCleanup alive, newest first, and then ends the process the
// default way. The actions run in a signal handler: they must be async-signal-safe. At most
// MAX_ACTIONS live at once.
class FatalSignalCleanup {
public:
    using Action = void (*)() noexcept;
    static constexpr std::size_t MAX_ACTIONS = 4;

    explicit FatalSignalCleanup(Action action) noexcept;
    FatalSignalCleanup(const FatalSignalCleanup&) = delete;
    FatalSignalCleanup& operator=(const FatalSignalCleanup&) = delete;
    ~FatalSignalCleanup();

private:
    std::size_t slot_ = 0;
};

// Holds back the signals a FatalSignalCleanup handles for its lifetime, so that a step and the
// bookkeeping its clean-up relies on (a file created and the record that it must be removed)
// happen as one. A signal that arrives meanwhile is delivered when it ends.
class FatalSignalsHeld {
public:
    FatalSignalsHeld() noexcept;
    FatalSignalsHeld(const FatalSignalsHeld&) = delete;
    FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;
    ~FatalSignalsHeld();

private:
    sigset_t previous_;
};

}  // namespace tessolan
