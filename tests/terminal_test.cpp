// The key wait on a terminal: the tool runs on a pseudo-terminal that the test types into.

#include "scratch.hpp"
#include "tool_process.hpp"

#include "tools/sample_image.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

namespace tessolan::testing {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

class TerminalTool {
public:
    explicit TerminalTool(const std::filesystem::path& folder,
                          const std::optional<StopAt>& stop_at = std::nullopt,
                          const char* program = TESSOLAN_EXE)
    {
        std::vector<std::string> command = {program};
        if (stop_at) {
            stop_ = std::make_unique<StopPoint>(*stop_at);
            command = stop_->command();
        }
        std::vector<char*> argv;
        argv.reserve(command.size() + 1);
        for (auto& word : command) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        ::tcgetattr(slave_, &initial_mode_);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(master_);
            if (::login_tty(slave_) != 0 || ::chdir(folder.c_str()) != 0) {
                ::_exit(126);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    TerminalTool(const TerminalTool&) = delete;
    TerminalTool& operator=(const TerminalTool&) = delete;
    ~TerminalTool()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        hang_up();
        ::close(slave_);
    }

    const StopPoint& stop() const { return *stop_; }
    void type(std::string_view keys) const
    {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void send(int signal_number) const { ::kill(pid_, signal_number); }
    void hang_up()
    {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    // Reads what the tool shows until `text` appears.
    bool shows(std::string_view text, milliseconds deadline = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (screen_.find(text) == std::string::npos) {
            if (!read_screen(10ms) && std::chrono::steady_clock::now() > end) {
                return false;
            }
        }
        return true;
    }

    // The wait status once the tool has ended, or nothing while it still runs at the deadline.
    std::optional<int> ended_within(milliseconds deadline)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        do {
            while (read_screen(0ms)) {  // keep the terminal's output drained
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }

    // True once the tool has been stopped, as the shell sees it after Ctrl+Z.
    bool stops_within(milliseconds deadline)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        do {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_ && WIFSTOPPED(status)) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // What a shell does when it takes the terminal back from a stopped job.
    void restore_line_mode() const { ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &initial_mode_), 0); }

    // The terminal's mode now is exactly the mode it had before the tool started.
    void expect_mode_restored() const
    {
        termios now = {};
        ASSERT_EQ(::tcgetattr(slave_, &now), 0);
        EXPECT_EQ(now.c_iflag, initial_mode_.c_iflag);
        EXPECT_EQ(now.c_oflag, initial_mode_.c_oflag);
        EXPECT_EQ(now.c_cflag, initial_mode_.c_cflag);
        EXPECT_EQ(now.c_lflag, initial_mode_.c_lflag);
        EXPECT_TRUE(std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(initial_mode_.c_cc)));
    }

    // Bytes still waiting in the terminal's input queue, which the shell would read next.
    std::string pending_input() const
    {
        termios raw = initial_mode_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(slave_, TCSANOW, &raw);
        std::array<char, 64> bytes{};
        const ssize_t count = ::read(slave_, bytes.data(), bytes.size());
        ::tcsetattr(slave_, TCSANOW, &initial_mode_);
        return count > 0 ? std::string(bytes.data(), static_cast<std::size_t>(count)) : std::string();
    }

private:
    // Adds what the tool wrote to the screen; false when nothing came within `wait`.
    bool read_screen(milliseconds wait)
    {
        pollfd readable = {master_, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(wait.count())) <= 0) {
            return false;
        }
        std::array<char, 4096> bytes{};
        const ssize_t count = ::read(master_, bytes.data(), bytes.size());
        if (count <= 0) {
            return false;
        }
        screen_.append(bytes.data(), static_cast<std::size_t>(count));
        return true;
    }

    std::unique_ptr<StopPoint> stop_;
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    termios initial_mode_ = {};
    std::string screen_;
};

constexpr std::string_view PROMPT = "press any key to quit";

class KeyWait : public ::testing::Test {
protected:
    void SetUp() override { dir_.write("spi.bin", make_sample_image()); }
    ScratchDir dir_;
};

TEST_F(KeyWait, HoldsUntilAKeyIsPressed)
{
    TerminalTool tool(dir_.path());
    ASSERT_TRUE(tool.shows(PROMPT));
    EXPECT_FALSE(tool.ended_within(300ms)) << "the tool did not wait for a key";
    tool.type("x");
    const auto status = tool.ended_within(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    tool.expect_mode_restored();
}

// Each program lets the folder go once its outputs are in place, before its key wait: the other,
// started while it waits, runs.
TEST_F(KeyWait, IsNotHeldWithTheFolder)
{
    for (const Program program : {Program::Tessolan, Program::TessolanPack}) {
        TerminalTool tool(dir_.path(), std::nullopt,
                          program == Program::Tessolan ? TESSOLAN_EXE : TESSOLAN_PACK_EXE);
        ASSERT_TRUE(tool.shows(PROMPT));
        const Program other = program == Program::Tessolan ? Program::TessolanPack : Program::Tessolan;
        const ToolRun meanwhile = run_tool(dir_.path(), {.program = other});
        EXPECT_EQ(meanwhile.exit_code, 0) << meanwhile.output;
        tool.type("x");
        ASSERT_TRUE(tool.ended_within(10s));
    }
}

TEST_F(KeyWait, KeyTypedWhileTheRunIsBusyEndsItAtOnce)
{
    // Held in the middle of the loader image, where the key is typed.
    TerminalTool tool(dir_.path(), StopAt{FileOperation::Write, 2});
    ASSERT_TRUE(tool.stop().stopped());
    tool.type("x");
    tool.stop().go_on();
    const auto status = tool.ended_within(10s);
    ASSERT_TRUE(status) << "the key typed early was lost";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    tool.expect_mode_restored();
}

// Ctrl+Z during the wait, then fg: the shell gives the terminal back in line mode, and the wait
// takes it back, so a single key still ends it.
TEST_F(KeyWait, GoesOnWithSingleKeysAfterItWasSuspended)
{
    TerminalTool tool(dir_.path());
    ASSERT_TRUE(tool.shows(PROMPT));
    // SIGSTOP, as Ctrl+Z's SIGTSTP would stop it: the tool leads a session of its own here, where
    // the system discards SIGTSTP.
    tool.send(SIGSTOP);
    ASSERT_TRUE(tool.stops_within(10s));
    tool.restore_line_mode();
    tool.send(SIGCONT);
    EXPECT_FALSE(tool.ended_within(300ms)) << "the tool did not go on waiting";
    tool.type("x");
    const auto status = tool.ended_within(10s);
    ASSERT_TRUE(status) << "a single key no longer ends the wait";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    tool.expect_mode_restored();
    EXPECT_EQ(tool.pending_input(), "");
}

struct Key {
    const char* name;
    std::string_view bytes;
    int ending_signal;  // 0: the tool exits with status 0
    friend void PrintTo(const Key& value, std::ostream* out) { *out << value.name; }
};

class KeyPress : public KeyWait, public ::testing::WithParamInterface<Key> {};

TEST_P(KeyPress, EndsTheWaitAndRestoresTheTerminal)
{
    TerminalTool tool(dir_.path());
    ASSERT_TRUE(tool.shows(PROMPT));
    tool.type(GetParam().bytes);
    const auto status = tool.ended_within(10s);
    ASSERT_TRUE(status);
    if (GetParam().ending_signal == 0) {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    } else {
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam().ending_signal);
    }
    tool.expect_mode_restored();
    EXPECT_EQ(tool.pending_input(), "") << "the rest of the key spilled into the shell";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyPress,
                         ::testing::Values(Key{"Letter", "x", 0}, Key{"Enter", "\r", 0},
                                           Key{"ArrowKey", "\x1b[A", 0}, Key{"FunctionKey", "\x1b[15~", 0},
                                           Key{"CtrlC", "\x03", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyWait, TerminationEndsItAndRestoresTheTerminal)
{
    TerminalTool tool(dir_.path());
    ASSERT_TRUE(tool.shows(PROMPT));
    tool.send(SIGTERM);
    const auto status = tool.ended_within(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    tool.expect_mode_restored();
}

TEST_F(KeyWait, HangUpEndsIt)
{
    TerminalTool tool(dir_.path());
    ASSERT_TRUE(tool.shows(PROMPT));
    tool.hang_up();
    EXPECT_TRUE(tool.ended_within(10s)) << "the tool kept waiting on a closed terminal";
}

}  // namespace
}  // namespace tessolan::testing
