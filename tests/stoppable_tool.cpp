// A test-only build of the tool that holds still at one chosen file operation, so that a test
// can act at that exact moment (send a signal, replace the image, type a key) and then let it
// go on. The shipped tool has no such hook.
//
// Usage: tessolan_stoppable KIND N FOLDER [pack] [ARGUMENT...]
// At the N-th operation of KIND (open, read, write, sync, close, move, sync-folder), just
// before it is carried out, it creates FOLDER/stopped and waits until FOLDER/go exists. With
// "pack" it is tessolan-pack's run that holds still, writing spi-new.bin.

#include "app/pack_run.hpp"
#include "app/run.hpp"
#include "board/file_names.hpp"
#include "files/file_faults.hpp"
#include "stop_points.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

struct Stop {
    tessolan::FileOperation kind = tessolan::FileOperation::Open;
    int n = 0;
    std::filesystem::path folder;
};
Stop stop;

void hold(tessolan::FileOperation kind, int n)
{
    if (kind != stop.kind || n != stop.n) {
        return;
    }
    std::ofstream(stop.folder / "stopped").close();
    while (!std::filesystem::exists(stop.folder / "go")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    using tessolan::testing::FILE_OPERATION_NAMES;
    const auto kind = argc >= 4 ? std::find(FILE_OPERATION_NAMES.begin(), FILE_OPERATION_NAMES.end(), argv[1])
                                : FILE_OPERATION_NAMES.end();
    if (kind == FILE_OPERATION_NAMES.end()) {
        std::fputs("usage: tessolan_stoppable KIND N FOLDER\n", stderr);
        return 2;
    }
    stop = {static_cast<tessolan::FileOperation>(kind - FILE_OPERATION_NAMES.begin()), std::stoi(argv[2]),
            argv[3]};
    tessolan::observe_file_operations(hold);
    if (argc >= 5 && std::string_view(argv[4]) == "pack") {
        return tessolan::pack_run(*tessolan::host_file_system(tessolan::IMAGE_NAME), tessolan::host_console(),
                                  tessolan::PackMode::Write);
    }
    return tessolan::run(*tessolan::host_file_system(tessolan::IMAGE_NAME), tessolan::host_console());
}
