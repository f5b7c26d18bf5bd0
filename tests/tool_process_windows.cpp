// The tool as a child process on Windows.

#include "tool_process.hpp"

#include "scratch.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <thread>

#include <windows.h>

namespace tessolan::testing {

namespace {

// Starts the tool with redirected standard handles and gathers its output by polling. The
// constructor makes the pipes, starts the process and drops its copies of the child's ends;
// finish() drains the output, then takes the exit code. The destructor terminates a process that
// finish() has not seen end. A null HANDLE means "closed" throughout, which lets these steps share
// the same cleanup.
constexpr int START_ATTEMPTS = 3;

// Takes the handle by reference and nulls it, so closing twice does nothing. CreateFileW reports
// failure as INVALID_HANDLE_VALUE, not null, hence both tests.
void close(HANDLE& handle)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    handle = nullptr;
}

// A pipe whose `child_end` (0 reads, 1 writes) the child inherits.
std::array<HANDLE, 2> pipe_for_child(int child_end)
{
    std::array<HANDLE, 2> ends{};
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (CreatePipe(&ends[0], &ends[1], &inherit, 0) == 0) {
        throw std::runtime_error("CreatePipe failed");
    }
    // Both ends were created inheritable. If the child also got the test's end, it would hold its
    // own input pipe open and never see end-of-file. For child_end 1 this strips ends[0], the read
    // end.
    SetHandleInformation(ends[1 - child_end], HANDLE_FLAG_INHERIT, 0);
    return ends;
}

// The program and its arguments as one command line, quoted for the C run-time's parser.
std::wstring command_line(const std::vector<std::string>& command)
{
    std::wstring line;
    for (const auto& word : command) {
        // Quoting each word keeps a path with spaces in one piece: {"a b", "c"} becomes "a b" "c"
        // with the quotes included.
        line += (line.empty() ? L"\"" : L" \"") + std::filesystem::path(word).wstring() + L"\"";
    }
    return line;
}

}  // namespace

struct ToolProcess::Handles {
    HANDLE process = nullptr;
    HANDLE output = nullptr;  // the read end of the child's standard output
    HANDLE input = nullptr;   // the write end of a pipe on the child's standard input
    DWORD id = 0;
};

ToolProcess::ToolProcess(const std::filesystem::path& folder, const ToolOptions& options)
    : handles_(std::make_unique<Handles>())
{
    if (options.file_size_limit || options.as_other_user) {
        // Records a test failure without throwing, so the tool is still started, without those two
        // options.
        ADD_FAILURE() << "a file size limit and another user exist on POSIX systems only";
    }
    auto output = pipe_for_child(1);
    HANDLE child_input = nullptr;
    if (options.input == Input::Null) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        child_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr);
    } else if (options.input == Input::OpenPipe) {
        auto input = pipe_for_child(0);
        child_input = input[0];
        handles_->input = input[1];
    }
    if (options.output_reader_gone) {
        close(output[0]);
    }
    if (options.output_file) {
        // The null read end makes finish() skip the pipe and wait for the exit alone.
        close(output[0]);
        close(output[1]);
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        output[1] = CreateFileW(options.output_file->wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output[1] == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("cannot create the output file");
        }
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // With this flag the child takes exactly the three handles below; for Input::Closed the input
    // handle is null.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input;
    startup.hStdOutput = output[1];
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    // Kept in a mutable string because CreateProcessW may write to the command line buffer.
    std::wstring line = command_line(command(options));
    // Under load Wine now and then fails to start a process at all (cmake/wine_run.sh allows for
    // the same); CI saw CreateProcess fail so once. A failed start runs no tool, so starting again
    // is safe.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < START_ATTEMPTS && started == 0; ++attempt) {
        // With no application name, the first quoted word names the program. TRUE turns on handle
        // inheritance, without which the redirected handles would mean nothing in the child.
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 folder.wstring().c_str(), &startup, &process);
        // Read straight after the call, before closing handles can overwrite it. It counts only if
        // the start failed.
        error = GetLastError();
    }
    close(child_input);
    // While the test held this write end, the pipe would never break and finish() could not tell
    // that the output is over.
    close(output[1]);
    handles_->output = output[0];
    if (started == 0) {
        throw std::runtime_error("CreateProcess failed " + std::to_string(START_ATTEMPTS) +
                                 " times, last with error " + std::to_string(error));
    }
    CloseHandle(process.hThread);
    handles_->process = process.hProcess;
    handles_->id = process.dwProcessId;
}

int ToolProcess::pid() const noexcept { return static_cast<int>(handles_->id); }

// TerminateProcess only requests the end, so the wait makes sure the tool is gone before its
// handles and scratch folders go. After a completed finish() the process handle is null and this
// is skipped.
ToolProcess::~ToolProcess()
{
    if (handles_->process != nullptr) {
        TerminateProcess(handles_->process, 1);
        WaitForSingleObject(handles_->process, INFINITE);
    }
    close(handles_->process);
    close(handles_->output);
    close(handles_->input);
}

ToolRun ToolProcess::finish(std::chrono::milliseconds deadline)
{
    ToolRun run;
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        DWORD available = 0;
        if (handles_->output != nullptr) {
            // ReadFile on an empty pipe would block past the deadline, so the pipe is peeked
            // first. Peeking fails only once the write end is closed and the remaining bytes are
            // read.
            if (PeekNamedPipe(handles_->output, nullptr, 0, nullptr, &available, nullptr) == 0) {
                close(handles_->output);  // the tool has closed its end
            } else if (available > 0) {
                std::array<char, 4096> bytes{};
                DWORD count = 0;
                if (ReadFile(handles_->output, bytes.data(), static_cast<DWORD>(bytes.size()), &count,
                             nullptr) != 0) {
                    run.output.append(bytes.data(), count);
                }
                continue;
            }
        }
        // Waits for the pipe to end first, so the last output is collected; a zero timeout just
        // asks whether the process has exited.
        if (handles_->output == nullptr && WaitForSingleObject(handles_->process, 0) == WAIT_OBJECT_0) {
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            return run;  // the destructor ends the tool
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DWORD code = 0;
    GetExitCodeProcess(handles_->process, &code);
    close(handles_->process);
    run.finished = true;
    // Codes above the int range turn negative: an access violation, 0xC0000005, reads as
    // -1073741819.
    run.exit_code = static_cast<int>(code);
    return run;
}

}  // namespace tessolan::testing
