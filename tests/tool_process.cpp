// What starting the tool means on every platform: which program, and the test-only build's
// stop.

#include "tool_process.hpp"

#include "scratch.hpp"
#include "stop_points.hpp"
#include "test_bytes.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

namespace tessolan::testing {

// Works out what to start for a test and runs it to its end. A StopPoint owns a scratch folder and
// puts its path on the command line; test and tool then signal through two files there, one polled
// for and one created. ToolProcess::command stores the StopPoint in the process object, so the
// folder lasts as long as the child may need it. run_tool spans the whole life of one ToolProcess
// and, for the pack program, passes the output lines through checked_differ_line.
StopPoint::StopPoint(const StopAt& stop)
    : folder_(std::make_unique<ScratchDir>()),
      command_{TESSOLAN_STOPPABLE_EXE, std::string(FILE_OPERATION_NAMES[static_cast<std::size_t>(stop.kind)]),
               std::to_string(stop.n), folder_->path().string()}
{
}

// Defined here because the header only forward-declares ScratchDir, and unique_ptr needs the
// complete type to delete it.
StopPoint::~StopPoint() = default;

bool StopPoint::stopped() const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(*folder_ / "stopped")) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void StopPoint::go_on() const { std::ofstream(*folder_ / "go").close(); }

std::vector<std::string> ToolProcess::command(const ToolOptions& options)
{
    std::vector<std::string> command = {options.program == Program::Tessolan ? TESSOLAN_EXE
                                                                             : TESSOLAN_PACK_EXE};
    if (options.stop_at) {
        stop_ = std::make_unique<StopPoint>(*options.stop_at);
        command = stop_->command();
        if (options.program == Program::TessolanPack) {
            command.emplace_back("pack");
        }
    }
    command.insert(command.end(), options.arguments.begin(), options.arguments.end());
    return command;
}

ToolRun run_tool(const std::filesystem::path& folder, const ToolOptions& options)
{
    ToolRun run = ToolProcess(folder, options).finish();
    if (options.program == Program::Tessolan) {
        return run;
    }
    const auto read = [&](const char* name) {
        if (!std::filesystem::is_regular_file(folder / name)) {
            return ByteVector();  // no spi.bin, or a folder of its name: no pack either
        }
        std::ifstream file(folder / name, std::ios::binary);
        return ByteVector(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < run.output.size();) {
        const std::size_t end = run.output.find("\r\n", at);
        lines.push_back(run.output.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at));
        at = end == std::string::npos ? run.output.size() : end + 2;
    }
    const bool created = std::ranges::find(lines, std::string(" spi-new.bin created\r\n")) != lines.end();
    const ByteVector after = created ? read("spi-new.bin") : ByteVector();
    run.output.clear();
    for (const std::string& line : checked_differ_line(lines, read("spi.bin"), created ? &after : nullptr)) {
        run.output += line;
    }
    return run;
}

}  // namespace tessolan::testing
