#include "run_end.hpp"

#include "board/file_names.hpp"

namespace tessolan {

void print_lines(Console& console, const std::vector<std::string>& lines)
{
    for (const auto& line : lines) {
        console.print_line(line);
    }
}

void clear_left(FileSystem& files, const FolderHold& hold)
{
    if (hold.lock) {
        clear_left_temporaries(
            files, {ENV_OUTPUT_NAME, LOADER_OUTPUT_NAME, BOOT_LOADER_OUTPUT_NAME, PACKED_IMAGE_NAME});
    }
}

std::optional<std::string> folder_refusal(const FolderHold& hold)
{
    if (hold.busy) {
        return " another run of tessolan or tessolan-pack is using this folder";
    }
    if (!hold.in_the_way.empty()) {
        return " " + hold.in_the_way + ": rename or remove it, and run again";
    }
    return std::nullopt;
}

int end_run(Console& console, bool done, std::string_view not_done)
{
    console.print_line(done ? ALL_DONE : not_done);
    console.wait_for_key();
    return done ? 0 : 1;
}

}  // namespace tessolan
