// The tool as a child process on POSIX systems.

#include "tool_process.hpp"

#include "scratch.hpp"

#include <array>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessolan::testing {

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_tool(const char* program, const std::filesystem::path& folder,
                            const ToolOptions& options, int input_fd, int output_fd, std::vector<char*>& argv)
{
    // A negative descriptor stands for Input::Closed. dup2 clears close-on-exec on the copy, so
    // the standard streams survive exec while the original descriptors close.
    if (input_fd >= 0) {
        ::dup2(input_fd, STDIN_FILENO);
    } else {
        ::close(STDIN_FILENO);
    }
    ::dup2(output_fd, STDOUT_FILENO);
    if (options.error_file) {
        // Opened before the user switch and chdir below, so the test's own rights apply and a
        // relative path starts at the test's working directory.
        const int error_fd = ::open(options.error_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(error_fd, STDERR_FILENO);
    }
    // As a shell starts it: the tests' own process ignores SIGXFSZ once it has used the file layer.
    ::signal(SIGXFSZ, SIG_DFL);
    // An ignored signal stays ignored across exec, whereas a handler would be reset. Running after
    // the SIGXFSZ reset lets the list override it.
    for (const int signal_number : options.ignored_signals) {
        ::signal(signal_number, SIG_IGN);
    }
    // A signal that dumps core must not leave a core file in the folder the test checks.
    const rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (options.file_size_limit) {
        const rlimit limit = {*options.file_size_limit, *options.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The group goes first: once setuid has given up root, setgid would be refused. Exit code 126
    // means the set-up failed, 127 that exec did.
    if (options.as_other_user && ::geteuid() == 0 && (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)) {
        ::_exit(126);
    }
    if (::chdir(folder.c_str()) != 0) {
        ::_exit(126);
    }
    ::execv(program, argv.data());
    ::_exit(127);
}

}  // namespace

// A value of -1 means "none" in each field. It matters most for pid, since kill(-1) would signal
// every process the test may reach.
struct ToolProcess::Handles {
    pid_t pid = -1;
    int output_fd = -1;
    int input_fd = -1;
};

// Prepares descriptors, command and argv before the fork, because the child may not allocate
// afterwards. The parent then closes its copies of the child's ends and keeps the read end for
// finish().
ToolProcess::ToolProcess(const std::filesystem::path& folder, const ToolOptions& options)
    : handles_(std::make_unique<Handles>())
{
    std::array<int, 2> output{};
    // Close-on-exec keeps these ends out of other children, where a stray write end would delay
    // end-of-file.
    if (::pipe2(output.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int child_input = -1;
    if (options.input == Input::Null) {
        child_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    } else if (options.input == Input::OpenPipe) {
        std::array<int, 2> input{};
        if (::pipe2(input.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        child_input = input[0];
        // Holding the write end open makes the child's reads block instead of seeing end-of-file.
        handles_->input_fd = input[1];
    }
    if (options.output_reader_gone) {
        ::close(output[0]);
        output[0] = -1;
    }
    if (options.output_file) {
        ::close(output[0]);
        ::close(output[1]);
        // With no read end, finish() treats the output as already over, waits for the exit alone
        // and returns an empty output.
        output = {-1, ::open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
        if (output[1] < 0) {
            throw std::runtime_error("cannot create the output file");
        }
    }

    std::vector<std::string> arguments = command(options);
    if (options.as_other_user && ::geteuid() == 0) {
        // The build folder may be closed to other users: they run a copy of their own.
        program_copy_ = std::make_unique<ScratchDir>();
        std::filesystem::permissions(program_copy_->path(), std::filesystem::perms::all);
        const std::string copy = (*program_copy_ / "tessolan").string();
        std::filesystem::copy_file(arguments.front(), copy);
        arguments.front() = copy;
    }
    const std::string program = arguments.front();
    // argv points into the strings of `arguments`, which must not change or move before the fork.
    // execv needs the closing null pointer.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    handles_->pid = ::fork();
    if (handles_->pid == 0) {
        exec_tool(program.c_str(), folder, options, child_input, output[1], argv);
    }
    // If the parent kept the write end, its reads would never reach end-of-file and finish() would
    // run to the deadline.
    if (child_input >= 0) {
        ::close(child_input);
    }
    ::close(output[1]);
    handles_->output_fd = output[0];
    if (handles_->pid < 0) {
        throw std::runtime_error("fork failed");
    }
}

int ToolProcess::pid() const noexcept { return handles_->pid; }

// Ends a child that finish() has not reaped. waitpid after the kill leaves no zombie; a reaped
// child has pid -1 and is skipped, as its number may belong to another process by now.
ToolProcess::~ToolProcess()
{
    if (handles_->pid > 0) {
        ::kill(handles_->pid, SIGKILL);
        ::waitpid(handles_->pid, nullptr, 0);
    }
    for (const int fd : {handles_->output_fd, handles_->input_fd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

ToolRun ToolProcess::finish(std::chrono::milliseconds deadline)
{
    ToolRun run;
    const auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    for (;;) {
        if (handles_->output_fd >= 0) {
            pollfd readable = {handles_->output_fd, POLLIN, 0};
            // A hang-up also makes poll return a positive value; read then gives 0, which closes
            // the descriptor. The 10 ms timeout lets the loop get to the deadline check when the
            // tool is silent.
            if (::poll(&readable, 1, 10) > 0) {
                std::array<char, 4096> bytes{};
                const ssize_t count = ::read(handles_->output_fd, bytes.data(), bytes.size());
                if (count > 0) {
                    run.output.append(bytes.data(), static_cast<std::size_t>(count));
                    continue;
                }
                ::close(handles_->output_fd);
                handles_->output_fd = -1;
            }
        } else {
            ::poll(nullptr, 0, 10);
        }
        // The exit is looked for only after end-of-file, so output still in the pipe is not lost
        // when the tool ends.
        if (handles_->output_fd < 0 && ::waitpid(handles_->pid, &status, WNOHANG) == handles_->pid) {
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            ::kill(handles_->pid, SIGKILL);
            ::waitpid(handles_->pid, &status, 0);
            handles_->pid = -1;
            // `finished` stays false and exit_code -1, but the output gathered so far is returned.
            return run;
        }
    }
    handles_->pid = -1;
    run.finished = true;
    // Exit code 3 gives exit_code 3 and signal 0; death by SIGKILL gives exit_code -1 and signal
    // 9.
    if (WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

}  // namespace tessolan::testing
