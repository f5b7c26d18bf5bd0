/*
 * Carries a run from its banner to its exit status. A missing input or a refused folder ends it
 * early; otherwise the body runs under the folder hold and its result picks the closing line.
 * These ends all go through end_run, so each prints a closing line and waits for a key.
 */
#include "run_end.hpp"

#include "near_miss.hpp"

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
    // folder_refusal does not look at the lock itself, so a hold without it can reach this point;
    // the temporaries may then belong to a live run and stay.
    if (hold.lock) {
        clear_left_temporaries(
            files, {ENV_OUTPUT_NAME, LOADER_OUTPUT_NAME, BOOT_LOADER_OUTPUT_NAME, PACKED_IMAGE_NAME});
    }
}

std::optional<std::string> folder_refusal(const FolderHold& hold)
{
    // Tested first, so a busy folder is what gets reported even when in_the_way is set too.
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

int framed_run(FileSystem& files, Console& console, const RunFrame& frame,
               const std::vector<std::string_view>& arguments,
               const std::function<bool(const FolderHold&)>& body)
{
    print_lines(console, frame.banner);
    if (!files.file_present(IMAGE_NAME)) {
        print_lines(console, missing_input_lines(files, arguments));
        return end_run(console, false, frame.not_started);
    }
    // Declared outside the block because the result must outlive the hold.
    bool done = false;
    {
        // Held until the body's last output is in place, and let go before the wait for a key.
        const FolderHold hold = files.lock_folder();
        if (const auto refused = folder_refusal(hold)) {
            console.print_line(*refused);
            return end_run(console, false, frame.not_started);
        }
        done = body(hold);
    }
    return end_run(console, done, frame.not_done);
}

}  // namespace tessolan
