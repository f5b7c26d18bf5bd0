#include "pack_run.hpp"

#include "banner.hpp"
#include "near_miss.hpp"
#include "run_end.hpp"

#include "board/file_names.hpp"

namespace tessolan {

int pack_run(FileSystem& files, Console& console, PackMode mode)
{
    print_lines(console, pack_banner_lines());
    constexpr std::string_view NOT_DONE = "spi-new.bin was not created, press any key to quit";
    if (!files.file_present(IMAGE_NAME)) {
        print_lines(console, missing_input_lines(files));
        return end_run(console, false, NOT_DONE);
    }
    bool created = false;
    {
        // Held until spi-new.bin is in place, and let go before the wait for a key.
        const FolderHold hold = files.lock_folder();
        if (const auto refused = folder_refusal(hold)) {
            console.print_line(*refused);
            return end_run(console, false, NOT_DONE);
        }
        if (mode == PackMode::Write) {
            clear_left(files, hold);
        }
        const Packed packed = pack_image(files, mode);
        print_lines(console, packed.report);
        created = packed.created;
    }
    return end_run(console, created, NOT_DONE);
}

}  // namespace tessolan
