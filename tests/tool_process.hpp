#pragma once

// The built tool run as a child process in a folder of the test's choosing.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/file_faults.hpp"

namespace tessolan::testing {

class ScratchDir;

enum class Input {
    Null,      // the null device
    Closed,    // no standard input at all
    OpenPipe,  // a pipe that the test holds open and never writes to
};

// Where the test-only build of the tool holds still: just before the n-th file operation of
// `kind`, until the test lets it go on.
struct StopAt {
    FileOperation kind;
    int n;
};

// How a test and the test-only build of the tool meet at a stop: the tool makes a file
// "stopped" in a folder of the test's, and goes on once the test has made a file "go".
class StopPoint {
public:
    explicit StopPoint(const StopAt& stop);
    StopPoint(const StopPoint&) = delete;
    StopPoint& operator=(const StopPoint&) = delete;
    ~StopPoint();

    // The test-only build of the tool and the arguments that make it stop here.
    const std::vector<std::string>& command() const noexcept { return command_; }
    // True once the tool holds still here, false if it does not within 30 seconds.
    bool stopped() const;
    void go_on() const;

private:
    std::unique_ptr<ScratchDir> folder_;
    std::vector<std::string> command_;
};

enum class Program { Tessolan, TessolanPack };

struct ToolOptions {
    Program program = Program::Tessolan;
    std::vector<std::string> arguments;
    Input input = Input::Null;
    std::optional<StopAt> stop_at;  // tessolan-pack then runs without arguments
    // POSIX only:
    std::optional<std::uint64_t> file_size_limit;      // RLIMIT_FSIZE, with SIGXFSZ at its default
    bool as_other_user = false;                        // when the test runs as root: as "nobody"
    bool output_reader_gone = false;                   // standard output a pipe whose reader has closed
    std::vector<int> ignored_signals;                  // started with these ignored, as nohup does
    std::optional<std::filesystem::path> output_file;  // standard output redirected to this new file
    std::optional<std::filesystem::path> error_file;   // standard error redirected to this new file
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
    // With `stop_at`: true once the tool holds still there, false if it does not within 30 s.
    bool stopped() const { return stop_->stopped(); }
    // With `stop_at`: lets the tool go on from where it holds.
    void go_on() const { stop_->go_on(); }
    // Collects the output until the tool ends, or kills it at the deadline.
    ToolRun finish(std::chrono::milliseconds deadline = std::chrono::seconds(30));

private:
    // The program to start, then its arguments: the test-only build and where to stop first
    // when the options stop it.
    std::vector<std::string> command(const ToolOptions& options);

    struct Handles;  // the platform's process and pipe handles
    std::unique_ptr<Handles> handles_;
    std::unique_ptr<ScratchDir> program_copy_;
    std::unique_ptr<StopPoint> stop_;
};

// Runs the tool in `folder` to its end. For tessolan-pack, the line that says how spi-new.bin
// differs from spi.bin is checked against the folder's two images and taken out of the output,
// so that each test holds the lines of its own case.
ToolRun run_tool(const std::filesystem::path& folder, const ToolOptions& options = {});

// The user id tests use for an unprivileged tool when they run as root.
inline constexpr unsigned NOBODY = 65534;

}  // namespace tessolan::testing
