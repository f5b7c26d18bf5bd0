#include "fatal_signals_posix.hpp"

#include <array>
#include <atomic>
#include <cstdlib>
#include <vector>

#include <signal.h>

namespace tessolan {

namespace {

// The signals whose default action ends the process and that a process can catch: SIGKILL and
// SIGSTOP cannot be caught, and SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG and SIGWINCH
// do not end it.
const std::vector<int>& fatal_signals()
{
    static const std::vector<int> signals = [] {
        std::vector<int> list = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                 SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                 SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGPOLL
        list.push_back(SIGPOLL);
#endif
#ifdef __linux__
        // Linux's own, which end the process there (elsewhere SIGPWR is ignored by default).
        list.push_back(SIGSTKFLT);
        list.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
        for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
            list.push_back(signal_number);
        }
#endif
        return list;
    }();
    return signals;
}

const sigset_t& fatal_signal_set()
{
    static const sigset_t set = [] {
        sigset_t made;
        sigemptyset(&made);
        for (const int signal_number : fatal_signals()) {
            sigaddset(&made, signal_number);
        }
        return made;
    }();
    return set;
}

using Action = FatalSignalCleanup::Action;
constexpr std::size_t MAX_ACTIONS = FatalSignalCleanup::MAX_ACTIONS;
static_assert(std::atomic<Action>::is_always_lock_free);
std::array<std::atomic<Action>, MAX_ACTIONS> actions{};

// Changed only with the signals held, outside the handler.
bool handlers_installed = false;

void run_actions_and_die(int signal_number)
{
    for (std::size_t i = MAX_ACTIONS; i-- > 0;) {  // the newest is in the highest slot
        if (const Action action = actions[i].load()) {
            action();
        }
    }
    // The handler was reset on entry, so the signal now ends the process as usual.
    std::raise(signal_number);
}

void install_handlers()
{
    struct sigaction handler = {};
    handler.sa_handler = run_actions_and_die;
    handler.sa_flags = SA_RESETHAND;
    // The actions run once, not again for a second signal that lands while they run.
    handler.sa_mask = fatal_signal_set();
    for (const int signal_number : fatal_signals()) {
        struct sigaction previous = {};
        if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL) {
            ::sigaction(signal_number, &handler, nullptr);
        }
    }
}

}  // namespace

FatalSignalCleanup::FatalSignalCleanup(Action action) noexcept
{
    const FatalSignalsHeld held;
    while (slot_ < MAX_ACTIONS && actions[slot_].load() != nullptr) {
        ++slot_;
    }
    if (slot_ == MAX_ACTIONS) {
        std::abort();  // more clean-ups at once than the tool ever has: a fault in the tool itself
    }
    actions[slot_].store(action);
    // Installed once for the whole process: with no action registered the handler only ends the
    // process the default way, so the handlers need not come and go with each clean-up.
    if (!handlers_installed) {
        install_handlers();
        handlers_installed = true;
    }
}

FatalSignalCleanup::~FatalSignalCleanup()
{
    const FatalSignalsHeld held;
    actions[slot_].store(nullptr);
}

FatalSignalsHeld::FatalSignalsHeld() noexcept { ::sigprocmask(SIG_BLOCK, &fatal_signal_set(), &previous_); }

FatalSignalsHeld::~FatalSignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace tessolan
