// The console on POSIX systems: standard output and a terminal on standard input.

#include "host_console.hpp"

#include "platform/fatal_signals_posix.hpp"
#include "platform/interrupted_posix.hpp"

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

// The terminal's mode before the wait, and the wait's own: single keys, no echo.
termios saved_mode = {};
termios single_key_mode = {};
volatile std::sig_atomic_t modes_set = 0;  // both modes above are in place

void restore_terminal() noexcept
{
    if (modes_set != 0) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    }
}

// After Ctrl+Z and fg the shell has put the terminal back into line mode: the wait takes it
// back. Not while the tool is in the background, where the change would stop it again.
void resume_single_keys(int /*signal_number*/)
{
    const int saved_errno = errno;
    if (modes_set != 0 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &single_key_mode);
    }
    errno = saved_errno;
}

// While it lives the terminal takes single keys; the signals that end the tool, and its end,
// give the terminal its mode back, so the shell is never left without echo.
class SingleKeyInput {
public:
    explicit SingleKeyInput(const termios& saved) noexcept
    {
        saved_mode = saved;
        single_key_mode = saved;
        single_key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        single_key_mode.c_cc[VMIN] = 0;
        single_key_mode.c_cc[VTIME] = 0;
        modes_set = 1;
        struct sigaction on_continue = {};
        on_continue.sa_handler = resume_single_keys;
        on_continue.sa_flags = SA_RESTART;
        sigemptyset(&on_continue.sa_mask);
        continue_installed_ = ::sigaction(SIGCONT, &on_continue, &previous_continue_) == 0;
        // TCSANOW keeps what was typed during the extractions: such a key ends the wait at once.
        active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &single_key_mode) == 0;
    }
    SingleKeyInput(const SingleKeyInput&) = delete;
    SingleKeyInput& operator=(const SingleKeyInput&) = delete;
    ~SingleKeyInput()
    {
        if (continue_installed_) {
            ::sigaction(SIGCONT, &previous_continue_, nullptr);
        }
        restore_terminal();
        modes_set = 0;
    }

    bool active() const noexcept { return active_; }

private:
    const FatalSignalCleanup cleanup_{restore_terminal};
    struct sigaction previous_continue_ = {};
    bool continue_installed_ = false;
    bool active_ = false;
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
        retried_on_interrupt([&] { return ::read(STDIN_FILENO, bytes.data(), bytes.size()); });
        return true;
    }
    return (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

void HostConsole::print_line(std::string_view text)
{
    // A reader that has gone away must not end the run: the write just fails.
    static const bool pipe_signal_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    static_cast<void>(pipe_signal_ignored);

    std::string line(text);
    line += "\r\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t count =
            retried_on_interrupt([&] { return ::write(STDOUT_FILENO, rest.data(), rest.size()); });
        if (count <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(count));
    }
}

void HostConsole::wait_for_key()
{
    termios saved = {};
    if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &saved) != 0) {
        return;
    }
    const SingleKeyInput input(saved);
    if (!input.active()) {
        return;
    }
    while (!key_arrived()) {
        ::poll(nullptr, 0, POLL_INTERVAL_MS);
    }
    // The rest of a multi-byte key (an arrow key's escape sequence) must not reach the shell.
    ::tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace tessolan
