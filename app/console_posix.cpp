// The console on POSIX systems: standard output and a terminal on standard input.

#include "console.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <string>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tessolan {

namespace {

constexpr int POLL_INTERVAL_MS = 50;

// While the terminal is switched to single-key input, the signals that end the tool restore it
// first, so the shell is never left without echo.
class TerminalModeGuard {
public:
    explicit TerminalModeGuard(const termios& saved) noexcept
    {
        saved_ = saved;
        for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
            struct sigaction action = {};
            action.sa_handler = restore_and_die;
            action.sa_flags = SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            installed_[i] = ::sigaction(SIGNALS[i], nullptr, &previous_[i]) == 0 &&
                            previous_[i].sa_handler == SIG_DFL &&
                            ::sigaction(SIGNALS[i], &action, nullptr) == 0;
        }
    }
    TerminalModeGuard(const TerminalModeGuard&) = delete;
    TerminalModeGuard& operator=(const TerminalModeGuard&) = delete;
    ~TerminalModeGuard()
    {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
            if (installed_[i]) {
                ::sigaction(SIGNALS[i], &previous_[i], nullptr);
            }
        }
    }

private:
    static void restore_and_die(int signal_number)
    {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        // The handler was reset on entry, so the signal now ends the process as usual.
        std::raise(signal_number);
    }

    static constexpr std::array SIGNALS = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
    static inline termios saved_ = {};
    std::array<struct sigaction, SIGNALS.size()> previous_ = {};
    std::array<bool, SIGNALS.size()> installed_ = {};
};

// True once a key has been read, or once no key can come any more (the terminal hung up).
bool key_arrived()
{
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0) {
        return false;
    }
    if ((input.revents & POLLIN) != 0) {
        // A key, or the end of input (nothing read, or an error): either way the wait is over.
        std::array<char, 64> bytes{};
        while (::read(STDIN_FILENO, bytes.data(), bytes.size()) < 0 && errno == EINTR) {
        }
        return true;
    }
    return (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

void print_line(std::string_view text)
{
    // A reader that has gone away must not end the run: the write just fails.
    static const bool pipe_signal_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    static_cast<void>(pipe_signal_ignored);

    std::string line(text);
    line += "\r\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t count = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(count));
    }
}

void wait_for_key()
{
    termios saved = {};
    if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &saved) != 0) {
        return;
    }
    const TerminalModeGuard guard(saved);
    termios single_key = saved;
    single_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    single_key.c_cc[VMIN] = 0;
    single_key.c_cc[VTIME] = 0;
    // TCSANOW keeps what was typed during the extractions: such a key ends the wait at once.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &single_key) != 0) {
        return;
    }
    while (!key_arrived()) {
        ::poll(nullptr, 0, POLL_INTERVAL_MS);
    }
    // The rest of a multi-byte key (an arrow key's escape sequence) must not reach the shell.
    ::tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace tessolan
