#pragma once

// The built tool run as a child process in a folder of the test's choosing.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessolan::testing {

class ScratchDir;

enum class Input {
    Null,      // the null device
    Closed,    // no standard input at all
    OpenPipe,  // a pipe that the test holds open and never writes to
};

struct ToolOptions {
    std::vector<std::string> arguments;
    Input input = Input::Null;
    // POSIX only:
    std::optional<std::uint64_t> file_size_limit;  // RLIMIT_FSIZE, with SIGXFSZ ignored
    bool as_other_user = false;                     // when the test runs as root: as "nobody"
    bool output_reader_gone = false;                // standard output a pipe whose reader has closed
    std::optional<std::filesystem::path> output_file;  // standard output redirected to this new file
};

struct ToolRun {
    bool finished = false;  // false: still running at the deadline, and killed
    int exit_code = -1;     // when it exited
    int signal = 0;         // when a signal ended it (POSIX)
    std::string output;     // everything it wrote to standard output
};

class ToolProcess {
public:
    explicit ToolProcess(const std::filesystem::path& folder, const ToolOptions& options = {});
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    ~ToolProcess();

    // The process id, while the tool runs.
    int pid() const noexcept;
    // Collects the output until the tool ends, or kills it at the deadline.
    ToolRun finish(std::chrono::milliseconds deadline = std::chrono::seconds(30));

private:
    struct Handles;  // the platform's process and pipe handles
    std::unique_ptr<Handles> handles_;
    std::unique_ptr<ScratchDir> program_copy_;
};

inline ToolRun run_tool(const std::filesystem::path& folder, const ToolOptions& options = {})
{
    return ToolProcess(folder, options).finish();
}

// The user id tests use for an unprivileged tool when they run as root.
inline constexpr unsigned NOBODY = 65534;

}  // namespace tessolan::testing
